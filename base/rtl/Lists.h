// TList (pointers, index errors raise EListError) and TStringList (lines of
// text split at CR, LF and CR LF, joined with CR LF).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/rtl/Object.h"

class TList : public TObject {
    RTL_DECLARE_CLASS(TList)
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    void* Get(int index) const;
    void Put(int index, void* item);
    void* operator[](int index) const { return Get(index); }
    int Add(void* item);
    void Insert(int index, void* item);
    void Delete(int index);
    // Removes the first occurrence; returns its former index or -1.
    int Remove(void* item);
    int IndexOf(const void* item) const;
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);
    void* First() const { return Get(0); }
    void* Last() const { return Get(Count() - 1); }
    void Clear() { FItems.clear(); }
    // Removes every null item.
    void Pack();
    void SetCount(int count);
    void Sort(int (*compare)(void* a, void* b));

private:
    void CheckIndex(int index) const;
    std::vector<void*> FItems;
};

class TStringList : public TObject {
    RTL_DECLARE_CLASS(TStringList)
public:
    int Count() const { return static_cast<int>(FLines.size()); }
    const std::string& Get(int index) const;
    void Put(int index, std::string s);
    const std::string& operator[](int index) const { return Get(index); }
    int Add(std::string s);
    void Insert(int index, std::string s);
    void Delete(int index);
    int IndexOf(const std::string& s) const;
    void Clear() { FLines.clear(); }

    // Every line followed by CR LF.
    std::string Text() const;
    // Splits at CR LF, CR or LF; a final line break adds no empty line.
    void SetText(const std::string& text);

private:
    void CheckIndex(int index) const;
    std::vector<std::string> FLines;
};
