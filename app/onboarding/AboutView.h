// AboutView: the About sheet: the business card over the aurora, the language, AI backup
// and updates sections below it, the copyright line and a close button.
//
// A fixed 460 × 640 sheet (the window's sheet host may give it less height; the gaps
// then close up first). Nothing here is saved on its own: the language goes through
// LanguageSettings (every text of the app, this card's included, follows at once), the
// AI tools' switches and re-checks through AppState, and "Check for Updates…" (only
// with an updater) asks the updater for a check and leaves the card open. A re-check is
// owned by AppState, so its result is stored even when the card has closed; the card
// only shows the progress of the re-checks it started. The card closes itself through
// its sheet host: the close button just closes it, "Replay the suit-up" closes it and
// then asks for the tour, "What's new in …" asks for the release notes and then closes.
//
//   root.setAboutFactory([&](AppState& s, ToastCenter&, AboutActions actions) -> QWidget* {
//       return new AboutView(s, app.language(), app.updater(), std::move(actions));
//   });
#pragma once

#include "app/common/AboutActions.h"
#include "app/state/AIProvider.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <array>

class QAbstractButton;
class QLabel;

namespace tolvik {

class AboutCard;
class AboutLanguagePicker;
class AboutToolRowView;
class AppState;
class KitButton;
class LanguageSettings;
class Updater;

class AboutView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize sheetSize{460, 640};
    static constexpr int columnWidth = 396;
    // The copyright line, the same in every language.
    static const QString copyright;

    // `updater` is null when the build names no update feed (then there is no update
    // button). The view observes all three and owns none.
    AboutView(AppState& state, LanguageSettings& language, Updater* updater, AboutActions actions,
              QWidget* parent = nullptr);
    ~AboutView() override;

    [[nodiscard]] AboutCard* card() const { return m_card; }
    [[nodiscard]] AboutLanguagePicker* languagePicker() const { return m_picker; }
    [[nodiscard]] AboutToolRowView* toolRow(AIProviderKind kind) const;
    [[nodiscard]] KitButton* replayButton() const { return m_replay; }
    [[nodiscard]] KitButton* whatsNewButton() const { return m_whatsNew; }
    // Null without an updater.
    [[nodiscard]] KitButton* checkForUpdatesButton() const { return m_checkUpdates; }
    [[nodiscard]] QAbstractButton* closeButton() const { return m_close; }
    [[nodiscard]] QLabel* languageHeader() const { return m_languageHeader; }
    [[nodiscard]] QLabel* aiHeader() const { return m_aiHeader; }
    // The raw values of the tools whose re-check, started here, has not come back yet.
    [[nodiscard]] const QSet<QString>& refreshing() const { return m_refreshing; }

    [[nodiscard]] QSize sizeHint() const override { return sheetSize; }

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildSections(QWidget* column);
    void retranslate();
    void refreshRows();
    void refreshUpdateButton();
    void recheck(AIProviderKind kind);
    void dismiss();
    void replayOnboarding();
    void showWhatsNew();
    void placeCard();

    AppState& m_state;
    LanguageSettings& m_language;
    QPointer<Updater> m_updater;
    AboutActions m_actions;
    QSet<QString> m_refreshing;

    QWidget* m_backdrop;          // child
    QWidget* m_column;            // child
    QWidget* m_cardSlot;          // child of m_column: where the card lies
    AboutCard* m_card;            // child, over its slot
    QLabel* m_languageHeader;     // child of m_column
    AboutLanguagePicker* m_picker; // child of m_column
    QLabel* m_aiHeader;           // child of m_column
    std::array<AboutToolRowView*, 3> m_rows{}; // children of m_column, in kind order
    KitButton* m_replay;          // child of m_column
    KitButton* m_whatsNew;        // child of m_column
    KitButton* m_checkUpdates = nullptr; // child of m_column, with an updater only
    QLabel* m_copyright;          // child of m_column
    QAbstractButton* m_close;     // child
};

} // namespace tolvik
