// The browser's travel log: the locations visited, and where in them it is.
#pragma once

#include <QString>
#include <QStringList>

class BrowserHistory {
public:
    // A new entry after the current one; the entries forward of it are dropped.
    void Push(const QString& location) {
        if (fCurrent + 1 < fEntries.size())
            fEntries.erase(fEntries.begin() + fCurrent + 1, fEntries.end());
        fEntries.push_back(location);
        fCurrent = fEntries.size() - 1;
    }
    // The reached location of the current entry, once it is known.
    void ReplaceCurrent(const QString& location) {
        if (fCurrent >= 0)
            fEntries[fCurrent] = location;
    }
    bool CanGoBack() const { return fCurrent > 0; }
    bool CanGoForward() const { return fCurrent + 1 < fEntries.size(); }
    // Moves one entry and returns its location; false at either end.
    bool Back(QString& location) { return step(-1, location); }
    bool Forward(QString& location) { return step(+1, location); }

    QString Current() const { return fCurrent >= 0 ? fEntries[fCurrent] : QString(); }
    qsizetype CurrentIndex() const { return fCurrent; }
    const QStringList& Entries() const { return fEntries; }

private:
    bool step(int delta, QString& location) {
        const qsizetype next = fCurrent + delta;
        if (next < 0 || next >= fEntries.size())
            return false;
        fCurrent = next;
        location = fEntries[fCurrent];
        return true;
    }

    QStringList fEntries;
    qsizetype fCurrent = -1;
};
