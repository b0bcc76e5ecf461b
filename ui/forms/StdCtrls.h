// Push buttons and combo boxes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/forms/Controls.h"

class QPushButton;
class QComboBox;

class TButton : public TWinControl {
    RTL_DECLARE_CLASS(TButton)
public:
    explicit TButton(TComponent* owner = nullptr);
    bool Default() const { return FDefault; }
    void SetDefault(bool value);

protected:
    // Qt reports the click; the release does not click again.
    bool ClickOnRelease() const override { return false; }
    void CaptionChanged() override;

private:
    QPushButton* button() const;
    bool FDefault = false;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

enum TOwnerDrawStateFlag { odSelected = 1, odFocused = 2, odDisabled = 4, odComboBoxEdit = 8 };
using TOwnerDrawState = unsigned;
class TComboBox;
using TDrawItemEvent =
    std::function<void(TComboBox* control, int index, const TRect& rect, TOwnerDrawState state)>;

// The items of a combo box: texts with an associated object value each.
class TComboBoxStrings {
public:
    explicit TComboBoxStrings(TComboBox& owner) : FOwner(owner) {}
    int Count() const;
    std::string Get(int index) const;
    std::string operator[](int index) const { return Get(index); }
    intptr_t Objects(int index) const;
    void SetObjects(int index, intptr_t value);
    int Add(const std::string& text) { return AddObject(text, 0); }
    int AddObject(const std::string& text, intptr_t object);
    void Insert(int index, const std::string& text);
    void Delete(int index);
    void Clear();
    int IndexOf(const std::string& text) const;

private:
    void checkIndex(int index) const;
    TComboBox& FOwner;
};

// A drop-down list. The owner-drawn and list styles are non-editable; their
// items keep a fixed height (ItemHeight) and are drawn by the default item
// drawing unless OnDrawItem is set.
class TComboBox : public TWinControl {
    RTL_DECLARE_CLASS(TComboBox)
public:
    explicit TComboBox(TComponent* owner = nullptr);
    ~TComboBox() override;

    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle value);
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int value);
    int DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int value);

    TComboBoxStrings& Items() { return FItems; }
    const TComboBoxStrings& Items() const { return FItems; }
    // -1 when nothing is selected. Setting it runs no event.
    int ItemIndex() const;
    void SetItemIndex(int value);

    // After the user picked an item: OnSelect, then OnChange.
    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
    const TNotifyEvent& OnSelect() const { return FOnSelect; }
    void SetOnSelect(TNotifyEvent handler) { FOnSelect = std::move(handler); }
    const TDrawItemEvent& OnDrawItem() const { return FOnDrawItem; }
    void SetOnDrawItem(TDrawItemEvent handler);

    bool DroppedDown() const;
    void SetDroppedDown(bool value);

    // The canvas OnDrawItem draws on (device pixels of the item rectangle's
    // surface); valid only inside OnDrawItem.
    TCanvas* ItemCanvas() { return FItemCanvas; }

    QComboBox* comboWidget() const;

protected:
    bool ClickOnRelease() const override { return false; }
    virtual void Change();
    virtual void Select();

private:
    friend class TComboBoxStrings;
    friend class ComboItemDelegate;
    void applyStyle();
    TComboBoxStrings FItems;
    TComboBoxStyle FStyle = csDropDown;
    int FItemHeight = 16;
    int FDropDownCount = 8;
    TNotifyEvent FOnChange;
    TNotifyEvent FOnSelect;
    TDrawItemEvent FOnDrawItem;
    TCanvas* FItemCanvas = nullptr;
};
