/*
 * Supplies translators for texts that Qt's widgets look up themselves. One holds a fixed
 * Vietnamese table, copied into a hash when it is made and searched by context and source text.
 * The other holds no texts: it asks again for the script editor's words under the text field's
 * context, so the translators installed at that moment answer. Both return a null QString for what
 * they don't know, which lets Qt go on to the next installed translator and finally to the source
 * text.
 */
#include "l10n/toolkit_texts.h"

#include <QCoreApplication>
#include <QHash>
#include <QString>

#include <cstring>

namespace quvo::app::l10n {

namespace {

// context is the class name Qt looks a text up under, and source is its English text. Both must
// match what Qt passes character for character, or the row is not found.
struct Row {
  const char* context;
  const char* source;
  const char* text;
};

// The texts of the edit menus, shared by text fields and text boxes.
#define QUVO_EDIT_MENU(CONTEXT)                                                                            \
  {CONTEXT, "&Undo", "&Hoàn tác"}, {CONTEXT, "&Redo", "&Làm lại"}, {CONTEXT, "Cu&t", "&Cắt"},           \
      {CONTEXT, "&Copy", "&Sao chép"}, {CONTEXT, "&Paste", "&Dán"}, {CONTEXT, "Delete", "Xóa"},          \
      {CONTEXT, "Select All", "Chọn tất cả"}

// Mnemonic marks, "%1" places, line breaks and even the trailing space of "Show " belong to the
// lookup key: "&Open" and "Open" under QFileDialog are two rows. A translation may put "&" before
// another letter, but it has to keep "%1", where a value is inserted. QUVO_EDIT_MENU adds seven
// rows for its context.
const Row kVietnamese[] = {
    QUVO_EDIT_MENU("QLineEdit"),
    QUVO_EDIT_MENU("QWidgetTextControl"),
    {"QWidgetTextControl", "Copy &Link Location", "Sao chép địa chỉ &liên kết"},
    {"QUnicodeControlCharacterMenu", "Insert Unicode control character", "Chèn ký tự điều khiển Unicode"},
    {"QAbstractSpinBox", "&Select All", "&Chọn tất cả"},
    {"QAbstractSpinBox", "&Step up", "&Tăng"},
    {"QAbstractSpinBox", "Step &down", "&Giảm"},
    {"QScrollBar", "Scroll here", "Cuộn đến đây"},
    {"QScrollBar", "Top", "Trên cùng"},
    {"QScrollBar", "Bottom", "Dưới cùng"},
    {"QScrollBar", "Left edge", "Mép trái"},
    {"QScrollBar", "Right edge", "Mép phải"},
    {"QScrollBar", "Page up", "Lên một trang"},
    {"QScrollBar", "Page down", "Xuống một trang"},
    {"QScrollBar", "Page left", "Sang trái một trang"},
    {"QScrollBar", "Page right", "Sang phải một trang"},
    {"QScrollBar", "Scroll up", "Cuộn lên"},
    {"QScrollBar", "Scroll down", "Cuộn xuống"},
    {"QScrollBar", "Scroll left", "Cuộn sang trái"},
    {"QScrollBar", "Scroll right", "Cuộn sang phải"},
    {"QPlatformTheme", "OK", "Đồng ý"},
    {"QPlatformTheme", "Save", "Lưu"},
    {"QPlatformTheme", "Save All", "Lưu tất cả"},
    {"QPlatformTheme", "Open", "Mở"},
    {"QPlatformTheme", "&Yes", "&Có"},
    {"QPlatformTheme", "Yes to &All", "Có cho &tất cả"},
    {"QPlatformTheme", "&No", "&Không"},
    {"QPlatformTheme", "N&o to All", "Không cho tất &cả"},
    {"QPlatformTheme", "Abort", "Hủy bỏ"},
    {"QPlatformTheme", "Retry", "Thử lại"},
    {"QPlatformTheme", "Ignore", "Bỏ qua"},
    {"QPlatformTheme", "Close", "Đóng"},
    {"QPlatformTheme", "Cancel", "Hủy"},
    {"QPlatformTheme", "Discard", "Loại bỏ"},
    {"QPlatformTheme", "Help", "Trợ giúp"},
    {"QPlatformTheme", "Apply", "Áp dụng"},
    {"QPlatformTheme", "Reset", "Đặt lại"},
    {"QPlatformTheme", "Restore Defaults", "Khôi phục mặc định"},
    {"QFileDialog", "Look in:", "Tìm trong:"},
    {"QFileDialog", "File &name:", "&Tên tệp:"},
    {"QFileDialog", "Files of type:", "Loại tệp:"},
    {"QFileDialog", "Directory:", "Thư mục:"},
    {"QFileDialog", "&Open", "&Mở"},
    {"QFileDialog", "&Save", "&Lưu"},
    {"QFileDialog", "&Choose", "&Chọn"},
    {"QFileDialog", "Open", "Mở"},
    {"QFileDialog", "Save As", "Lưu thành"},
    {"QFileDialog", "Find Directory", "Tìm thư mục"},
    {"QFileDialog", "Back", "Quay lại"},
    {"QFileDialog", "Forward", "Tiến tới"},
    {"QFileDialog", "Parent Directory", "Thư mục cha"},
    {"QFileDialog", "Create New Folder", "Tạo thư mục mới"},
    {"QFileDialog", "List View", "Xem dạng danh sách"},
    {"QFileDialog", "Detail View", "Xem chi tiết"},
    {"QFileDialog", "Go back", "Quay lại"},
    {"QFileDialog", "Go forward", "Tiến tới"},
    {"QFileDialog", "Go to the parent directory", "Đến thư mục cha"},
    {"QFileDialog", "Create a New Folder", "Tạo một thư mục mới"},
    {"QFileDialog", "Change to list view mode", "Chuyển sang xem dạng danh sách"},
    {"QFileDialog", "Change to detail view mode", "Chuyển sang xem chi tiết"},
    {"QFileDialog", "Sidebar", "Thanh bên"},
    {"QFileDialog", "List of places and bookmarks", "Danh sách địa điểm và dấu trang"},
    {"QFileDialog", "Files", "Tệp"},
    {"QFileDialog", "Directories", "Thư mục"},
    {"QFileDialog", "Recent Places", "Địa điểm gần đây"},
    {"QFileDialog", "All Files (*)", "Tất cả tệp (*)"},
    {"QFileDialog", "&Rename", "Đổi &tên"},
    {"QFileDialog", "&Delete", "&Xóa"},
    {"QFileDialog", "Show &hidden files", "Hiện tệp ẩ&n"},
    {"QFileDialog", "&New Folder", "Thư mục &mới"},
    {"QFileDialog", "New Folder", "Thư mục mới"},
    {"QFileDialog", "Show ", "Hiện "},
    {"QFileDialog", "%1 already exists.\nDo you want to replace it?", "%1 đã có.\nBạn có muốn thay thế không?"},
    {"QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.",
     "%1\nKhông tìm thấy tệp.\nHãy kiểm tra lại tên tệp."},
    {"QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given.",
     "%1\nKhông tìm thấy thư mục.\nHãy kiểm tra lại tên thư mục."},
    {"QFileDialog", "'%1' is write protected.\nDo you want to delete it anyway?",
     "'%1' được bảo vệ chống ghi.\nBạn vẫn muốn xóa nó?"},
    {"QFileDialog", "Are you sure you want to delete '%1'?", "Bạn có chắc muốn xóa '%1' không?"},
    {"QFileDialog", "Could not delete directory.", "Không thể xóa thư mục."},
    {"QFileSystemModel", "Name", "Tên"},
    {"QFileSystemModel", "Size", "Kích thước"},
    {"QFileSystemModel", "Type", "Loại"},
    {"QFileSystemModel", "Date Modified", "Ngày sửa đổi"},
    {"QFileSystemModel", "Computer", "Máy tính"},
    {"QFileSystemModel", "My Computer", "Máy tính của tôi"},
    {"QAbstractFileIconProvider", "Folder", "Thư mục"},
    {"QAbstractFileIconProvider", "Drive", "Ổ đĩa"},
    {"QAbstractFileIconProvider", "File", "Tệp"},
    {"QAbstractFileIconProvider", "%1 File", "Tệp %1"},
};
#undef QUVO_EDIT_MENU

class TableTexts : public QTranslator {
 public:
  TableTexts() {
    // insert() replaces an earlier value, so of two rows with the same context and source the
    // later one wins.
    for (const Row& row : kVietnamese) texts_.insert(key(row.context, row.source), QString::fromUtf8(row.text));
  }
  // The disambiguation and the plural count are ignored, so a source text has one translation
  // within a context whatever they are.
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (context == nullptr || source == nullptr) return {};
    return texts_.value(key(context, source));
  }
  // The base class counts a translator without a loaded catalogue as empty, and
  // installTranslator() would then return false and send no LanguageChange event.
  bool isEmpty() const override { return false; }

 private:
  // The zero character keeps the two parts apart, since a C string cannot contain it. Without it,
  // "QFile" with "Dialog" and "QFileDialog" with "" would make the same key.
  static QString key(const char* context, const char* source) {
    return QString::fromLatin1(context) + QChar(0) + QString::fromUtf8(source);
  }
  QHash<QString, QString> texts_;
};

// The script editor's menu holds the words of a text field's menu: it takes them from the
// catalogues in force under the text field's name.
class EditorMenuTexts : public QTranslator {
 public:
  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    // This test also ends the recursion: the translate() call below can reach this translator
    // again, but with "QLineEdit", which is turned away here.
    if (context == nullptr || std::strcmp(context, "QsciScintilla") != 0) return {};
    const QString text = QCoreApplication::translate("QLineEdit", source, disambiguation, n);
    // QCoreApplication::translate() returns the source itself when no translator knows it. Handing
    // that on would count as a translation, so it becomes null: "&Undo" coming back as "&Undo" is
    // dropped, while "&Hoàn tác" is returned.
    return text == QString::fromUtf8(source) ? QString() : text;
  }
  bool isEmpty() const override { return false; }
};

}  // namespace

// The caller owns the result and has to install it. Qt takes no ownership on installation, and a
// destroyed translator removes itself, so the pointer must live as long as the texts are wanted.
std::unique_ptr<QTranslator> makeVietnameseToolkitTexts() { return std::make_unique<TableTexts>(); }

std::unique_ptr<QTranslator> makeEditorMenuTexts() { return std::make_unique<EditorMenuTexts>(); }

}  // namespace quvo::app::l10n
