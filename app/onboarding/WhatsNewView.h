// WhatsNewView: the release notes of one version as a tailor's ticket, the content of the
// What's New sheet.
//
// Built for one entry of the release table (the root view presents it while AppState holds
// one and clears the entry when the sheet leaves). The header's release archive lists every
// release and opens any of them in place; the banner shows the shown release's version and
// headline, and the mascot takes high fives. The sheet holds its picked release and the
// high-five count for as long as it is open; nothing is stored. It leaves through its
// "Challenge accepted" button, Return or Escape, by asking the sheet host it is presented
// in to dismiss it.
//
//   root.setWhatsNewFactory([](const WhatsNewEntry& e) { return new WhatsNewView(e); });
#pragma once

#include "app/onboarding/WhatsNewArchive.h"
#include "app/state/WhatsNew.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QScrollArea;

namespace tolvik {

class KitButton;
class WhatsNewBackdrop;
class WhatsNewHero;
class WhatsNewTicketStage;

class WhatsNewView : public QWidget {
    Q_OBJECT
public:
    explicit WhatsNewView(const WhatsNewEntry& entry, QWidget* parent = nullptr);

    // The sheet's fixed frame, in points.
    static constexpr int sheetWidth = 580, sheetHeight = 620;
    [[nodiscard]] QSize sizeHint() const override { return {sheetWidth, sheetHeight}; }
    [[nodiscard]] QSize minimumSizeHint() const override;

    [[nodiscard]] const WhatsNewArchive& archive() const { return m_archive; }
    [[nodiscard]] WhatsNewEntry shownEntry() const { return m_archive.shownEntry(); }
    [[nodiscard]] int boops() const { return m_boops; }

    // What the user does: pick a release in the archive, give a high five, close.
    void chooseVersion(const QString& version);
    void highFive();
    void dismiss();

    [[nodiscard]] QComboBox* archivePicker() const { return m_picker; }
    [[nodiscard]] KitButton* closeButton() const { return m_close; }
    [[nodiscard]] WhatsNewHero* hero() const { return m_hero; }
    [[nodiscard]] WhatsNewTicketStage* stage() const { return m_stage; }
    [[nodiscard]] QScrollArea* scrollArea() const { return m_scroll; }
    [[nodiscard]] QLabel* title() const { return m_title; }

signals:
    // The sheet asked to close (its host, if any, is dismissing it).
    void dismissRequested();

protected:
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void retranslate();
    void fillArchive();
    void showShownRelease(bool animated);
    void updateCloseLabel();

    WhatsNewArchive m_archive;
    int m_boops = 0;
    bool m_focused = false;
    WhatsNewBackdrop* m_backdrop; // child
    QWidget* m_header;            // child
    QLabel* m_title;              // child of m_header
    QComboBox* m_picker;          // child of m_header
    QScrollArea* m_scroll;        // child
    WhatsNewHero* m_hero;         // child of the scroll area's content
    WhatsNewTicketStage* m_stage; // child of the scroll area's content
    QWidget* m_footer;            // child
    KitButton* m_close;           // child of m_footer
};

} // namespace tolvik
