// The browser's travel log: the locations visited, and where in them it is.
#pragma once

#include <QString>
#include <QStringList>

class BrowserHistory {
public:
    // A new entry after the current one; the entries forward of it are dropped.
    void Push(const QString& location) {
        if (FCurrent + 1 < FEntries.size())
            FEntries.erase(FEntries.begin() + FCurrent + 1, FEntries.end());
        FEntries.push_back(location);
        FCurrent = FEntries.size() - 1;
    }
    // The reached location of the current entry, once it is known.
    void ReplaceCurrent(const QString& location) {
        if (FCurrent >= 0)
            FEntries[FCurrent] = location;
    }
    bool CanGoBack() const { return FCurrent > 0; }
    bool CanGoForward() const { return FCurrent + 1 < FEntries.size(); }
    // Moves one entry and returns its location; false at either end.
    bool Back(QString& location) { return step(-1, location); }
    bool Forward(QString& location) { return step(+1, location); }

    QString Current() const { return FCurrent >= 0 ? FEntries[FCurrent] : QString(); }
    qsizetype CurrentIndex() const { return FCurrent; }
    const QStringList& Entries() const { return FEntries; }

private:
    bool step(int delta, QString& location) {
        const qsizetype next = FCurrent + delta;
        if (next < 0 || next >= FEntries.size())
            return false;
        FCurrent = next;
        location = FEntries[FCurrent];
        return true;
    }

    QStringList FEntries;
    qsizetype FCurrent = -1;
};
