// Pointer lists and string lists.
#include "base/rtl/Lists.h"

#include <algorithm>

#include "base/rtl/Exceptions.h"
#include "base/rtl/Strings.h"

// Keeps ordered items in a std::vector behind int indices, raw pointers in TList and strings in
// TStringList. Get, Put and Delete pass through CheckIndex, and a bad index leaves through
// listIndexError as EListError before the vector is touched. Searches are linear and return -1
// when nothing matches. TList stores addresses without owning them, so dropping an item does not
// free what it points to.
RTL_IMPLEMENT_CLASS(TList, TObject)
RTL_IMPLEMENT_CLASS(TStringList, TObject)

namespace {
[[noreturn]] void listIndexError(int index) {
    throw EListError(Format(rtlmsg::ListIndexError, {index}));
}
} // namespace

void TList::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        listIndexError(index);
}

void* TList::Get(int index) const {
    CheckIndex(index);
    return FItems[static_cast<std::size_t>(index)];
}

void TList::Put(int index, void* item) {
    CheckIndex(index);
    FItems[static_cast<std::size_t>(index)] = item;
}

int TList::Add(void* item) {
    FItems.push_back(item);
    return Count() - 1;
}

void TList::Insert(int index, void* item) {
    if (index < 0 || index > Count())
        listIndexError(index);
    FItems.insert(FItems.begin() + index, item);
}

void TList::Delete(int index) {
    CheckIndex(index);
    FItems.erase(FItems.begin() + index);
}

int TList::Remove(void* item) {
    int i = IndexOf(item);
    if (i >= 0)
        Delete(i);
    return i;
}

int TList::IndexOf(const void* item) const {
    auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TList::Exchange(int index1, int index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(FItems[static_cast<std::size_t>(index1)], FItems[static_cast<std::size_t>(index2)]);
}

void TList::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex)
        return;
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    void* item = FItems[static_cast<std::size_t>(curIndex)];
    FItems.erase(FItems.begin() + curIndex);
    FItems.insert(FItems.begin() + newIndex, item);
}

void TList::Pack() {
    FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end());
}

void TList::SetCount(int count) {
    if (count < 0)
        listIndexError(count);
    FItems.resize(static_cast<std::size_t>(count), nullptr);
}

void TList::Sort(int (*compare)(void* a, void* b)) {
    std::stable_sort(FItems.begin(), FItems.end(),
                     [compare](void* a, void* b) { return compare(a, b) < 0; });
}

void TStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        listIndexError(index);
}

const std::string& TStringList::Get(int index) const {
    CheckIndex(index);
    return FLines[static_cast<std::size_t>(index)];
}

void TStringList::Put(int index, std::string s) {
    CheckIndex(index);
    FLines[static_cast<std::size_t>(index)] = std::move(s);
}

int TStringList::Add(std::string s) {
    FLines.push_back(std::move(s));
    return Count() - 1;
}

void TStringList::Insert(int index, std::string s) {
    if (index < 0 || index > Count())
        listIndexError(index);
    FLines.insert(FLines.begin() + index, std::move(s));
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    FLines.erase(FLines.begin() + index);
}

int TStringList::IndexOf(const std::string& s) const {
    auto it = std::find(FLines.begin(), FLines.end(), s);
    return it == FLines.end() ? -1 : static_cast<int>(it - FLines.begin());
}

std::string TStringList::Text() const {
    std::string out;
    for (const auto& line : FLines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(const std::string& text) {
    FLines.clear();
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            FLines.push_back(text.substr(start, i - start));
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < text.size())
        FLines.push_back(text.substr(start));
}
