// TicketCard: everything printed on the What's New ticket for one release: the shop's
// header with the ticket number, a tear line, the numbered items, a second tear line, the
// tally with its "LEGENDARY" stamp and the closing line.
//
// The card is transparent: the sheet lays the paper under it. It is built for one entry
// and replaced, not changed, when another release is shown, so each card's rows play
// their staggered entrance once. retranslate() re-sets every text in the language in
// effect (the owner calls it on a language change); nothing is rebuilt.
//
//   auto* card = new TicketCard(entry, stage);
//   card->rows().front()->title();        // "Suit up"
#pragma once

#include "app/onboarding/TicketText.h"
#include "app/state/WhatsNew.h"

#include <QList>
#include <QWidget>

class QLabel;

namespace tolvik {

class CascadeModifier;
class InkStamp;

// The dashed tear line across the ticket: 4 on, 4 off, 1 point high.
class TearLine : public QWidget {
    Q_OBJECT
public:
    explicit TearLine(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {40, 1}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, 1}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

// One numbered item: the number in red ink beside, when the text has a title, the item's
// symbol and title over the body.
class TicketRow : public QWidget {
    Q_OBJECT
public:
    TicketRow(qsizetype index, WhatsNewItem item, QWidget* parent = nullptr);

    void retranslate();
    [[nodiscard]] QString number() const;
    // Empty when the item shows no title (and no symbol).
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString body() const;
    [[nodiscard]] bool showsSymbol() const;
    [[nodiscard]] QLabel* bodyLabel() const { return m_body; }

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void alignNumber();

    qsizetype m_index;
    WhatsNewItem m_item;
    QLabel* m_number;   // child
    QWidget* m_heading; // child: symbol and title
    QLabel* m_symbol;   // child of m_heading
    QLabel* m_title;    // child of m_heading
    QLabel* m_body;     // child
};

// A tally line: label, dotted leader, value, on one baseline.
class TallyRow : public QWidget {
    Q_OBJECT
public:
    explicit TallyRow(QWidget* parent = nullptr);
    void setTally(const TicketTally& tally);
    [[nodiscard]] const TicketTally& tally() const { return m_tally; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TicketTally m_tally;
};

class TicketCard : public QWidget {
    Q_OBJECT
public:
    explicit TicketCard(WhatsNewEntry entry, QWidget* parent = nullptr);

    [[nodiscard]] const WhatsNewEntry& entry() const { return m_entry; }
    [[nodiscard]] const QList<TicketRow*>& rows() const { return m_rows; }
    [[nodiscard]] const QList<CascadeModifier*>& entrances() const { return m_entrances; }
    [[nodiscard]] const QList<TallyRow*>& tallies() const { return m_tallies; }
    [[nodiscard]] QString ticketNumber() const;
    [[nodiscard]] InkStamp* stamp() const { return m_stamp; }
    [[nodiscard]] QWidget* tallyBlock() const { return m_tallyBlock; }

    void retranslate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeStamp();

    WhatsNewEntry m_entry;
    QLabel* m_tagline;    // child
    QLabel* m_number;     // child
    QLabel* m_closing;    // child
    QWidget* m_tallyBlock; // child
    InkStamp* m_stamp;    // child, over the tally block
    QList<TicketRow*> m_rows;
    QList<CascadeModifier*> m_entrances;
    QList<TallyRow*> m_tallies;
};

} // namespace tolvik
