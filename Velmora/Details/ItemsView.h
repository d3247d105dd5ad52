#pragma once

#include "VelmoraVault/Vault/VaultItem.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QLineEdit;
class QVBoxLayout;

namespace velmora::app {

class ItemsModel;
class KitText;
class Screen;

// One short line counting an item's fields per tier, weakest first ("3 YOU
// TYPED IT  1 READ FROM THE PASSPORT CHIP"), or the quiet chip "empty". The
// entries stand on one line when it fits the width, else in a column.
class TierTally : public QWidget {
    Q_OBJECT
public:
    explicit TierTally(const std::vector<Field>& fields, QWidget* parent = nullptr);
    const std::vector<KitText*>& entries() const { return m_entries; }
    // Whether the entries stand on one line at this width.
    bool fitsOneLine(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    std::vector<KitText*> m_entries;
};

// "My details": the lock screen while the details are locked, else the list
// of details (or that there are none) and the way to add one. Done locks the
// details again for every screen. It presents the item detail and the add
// sheet over itself.
class ItemsView : public QWidget {
    Q_OBJECT
public:
    ItemsView(ItemsModel& model, std::function<void()> dismiss, QWidget* parent = nullptr);

    // The sheet over this one while it shows.
    QDialog* openedDialog() const { return m_openedDialog; }
    QDialog* addingDialog() const { return m_addingDialog; }

    // Opens an item's detail, or the add sheet, as a row and "Add something" do.
    void open(const VaultItem& item);
    void startAdding();

private:
    void rebuild();
    void scheduleRebuild();
    QDialog* present(QWidget* content, const char* name);

    ItemsModel& m_model;
    std::function<void()> m_dismiss;
    Screen* m_screen = nullptr;
    QWidget* m_body = nullptr;
    bool m_rebuildPending = false;
    QPointer<QDialog> m_openedDialog;
    QPointer<QDialog> m_addingDialog;
};

// One item: its title, its fields with where each came from, adding and
// removing fields on a working copy, and removing the whole item. Done saves
// the working copy; closing any other way stores nothing.
class ItemDetailView : public QWidget {
    Q_OBJECT
public:
    ItemDetailView(ItemsModel& model, VaultItem item, std::function<void()> dismiss, QWidget* parent = nullptr);

    const VaultItem& item() const { return m_item; }
    const QString& newName() const { return m_newName; }
    // "Add": a field named as typed, when the name makes a key.
    void addField();

private:
    void rebuild();
    QWidget* fieldBlock(const Field& field);

    ItemsModel& m_model;
    VaultItem m_item;
    std::function<void()> m_dismiss;
    QString m_newName;
    Screen* m_screen = nullptr;
    QWidget* m_body = nullptr;
};

// Choosing a kind and a title for a new item; "Add it" stores it at once and
// hands it on.
class AddItemView : public QWidget {
    Q_OBJECT
public:
    AddItemView(ItemsModel& model, std::function<void(const VaultItem&)> onCreate, std::function<void()> dismiss,
                QWidget* parent = nullptr);

    ItemKind kind() const { return m_kind; }
    void choose(ItemKind kind);

private:
    void rebuild();

    ItemsModel& m_model;
    std::function<void(const VaultItem&)> m_onCreate;
    std::function<void()> m_dismiss;
    ItemKind m_kind = ItemKind::passport;
    QString m_title;
    Screen* m_screen = nullptr;
    QWidget* m_body = nullptr;
};

} // namespace velmora::app
