/*
 * Shows the draw items of three screen layers on tabs and reports what the user selects, reorders
 * or switches per fn layer. Each tab starts with a loading label and gets its list once the
 * device's read has succeeded; the rows are tiles painted from an item's type, fn mask and
 * selection. A click on a tile runs a callback into its list, which edits the shared items where
 * needed, refreshes the tiles and hands slot and item to the page. The lists do not set the
 * selection themselves: they listen to the shared selected item and refresh when it changes.
 */
#include "widgets/configuration/screen_options/screen_options.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

#include "themes_apply.h"
#include "utilitys/keys/keyboard_globals.h"
#include "utilitys/screen/lcd_draw_data_types.h"
#include "widgets/common/reorder_list.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

namespace {

// One item tile: "#n", "Fn:" and one dot per fn layer at the top left, the type's name centred.
class LayerTile : public QWidget {
 public:
  // The tile keeps copies of the type and mask, not the item, so an edit of the item becomes
  // visible only through showItem or a new tile.
  LayerTile(int index, std::uint8_t type, std::uint8_t fnMask, bool selected, std::function<void(int dot)> onDot,
            std::function<void()> onTap)
      : index_(index), type_(type), fnMask_(fnMask), selected_(selected), onDot_(std::move(onDot)), onTap_(std::move(onTap)) {
    setObjectName("layerItem");
    setFixedHeight(50);
    setMinimumWidth(200);
  }
  QSize sizeHint() const override { return {260, 50}; }
  // Shows what the item now holds, in place: a tile pressed while its list changes keeps the
  // press, so the release still taps it.
  int index() const { return index_; }
  void showItem(std::uint8_t type, std::uint8_t fnMask, bool selected) {
    // A refresh of the list calls this on every kept tile, so the unchanged ones leave here
    // without a repaint.
    if (type == type_ && fnMask == fnMask_ && selected == selected_) return;
    type_ = type, fnMask_ = fnMask, selected_ = selected;
    update();
  }
  // The dot of fn layer i.
  QRect dotRect(int i) const { return QRect(62 + i * 14, 6, 10, 10); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    // A selected tile is tinted with the highlight; its text reads on the tint in either theme.
    const QColor base = pal.color(QPalette::Base), highlight = pal.color(QPalette::Highlight);
    // Mixed per channel, 65% base and 35% highlight: a base of 1.0 and a highlight of 0.2 give
    // 0.65 + 0.07 = 0.72.
    const QColor fill = selected_ ? QColor::fromRgbF(base.redF() * 0.65 + highlight.redF() * 0.35,
                                                     base.greenF() * 0.65 + highlight.greenF() * 0.35,
                                                     base.blueF() * 0.65 + highlight.blueF() * 0.35)
                                  : base;
    // The theme's text colour stays as long as it contrasts enough with the fill; otherwise textOn
    // picks a colour for that fill.
    const QColor ink = contrastRatio(pal.color(QPalette::Text), fill) >= kMinTextContrast ? pal.color(QPalette::Text)
                                                                                           : textOn(fill);
    p.setPen(pal.color(QPalette::Mid));
    p.setBrush(fill);
    // The half-pixel inset puts the middle of the one-pixel outline on pixel centres, so its outer
    // half is not cut off at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p.setPen(ink);
    p.drawText(QRect(4, 2, 28, 16), Qt::AlignLeft | Qt::AlignVCenter, "#" + QString::number(index_));
    p.drawText(QRect(34, 2, 28, 16), Qt::AlignLeft | Qt::AlignVCenter, "Fn:");
    for (int i = 0; i < fnLayerCount.value_or(0); ++i) {
      p.setPen(Qt::NoPen);
      // A set bit gets the muted colour and a clear bit the highlight: with mask 0b101 and three
      // layers, dots 0 and 2 are muted and dot 1 is highlighted.
      p.setBrush((fnMask_ >> i) & 1 ? pal.color(QPalette::Mid) : pal.color(QPalette::Highlight));
      p.drawEllipse(dotRect(i));
    }
    p.setPen(ink);
    p.drawText(rect(), Qt::AlignCenter, LcdDrawDataTypes::nameOrNumber(textsOf(this), type_));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const QPoint at = event->position().toPoint();
    for (int i = 0; i < fnLayerCount.value_or(0); ++i) {
      // Two extra pixels on each side make the dots easier to hit, and neighbours still don't
      // overlap: dot 0 takes x 60 to 73, dot 1 takes 74 to 87.
      if (dotRect(i).adjusted(-2, -2, 2, 2).contains(at)) return onDot_(i);
    }
    onTap_();
  }

 private:
  int index_;
  std::uint8_t type_, fnMask_;
  bool selected_;
  std::function<void(int)> onDot_;
  std::function<void()> onTap_;
};

}  // namespace

AssetLayers::AssetLayers(LcdItems items, StateData<LcdDrawData>& selectedData, LcdItemCallback onSelect,
                         LcdItemCallback onChanged, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), selectedData_(selectedData), onSelect_(std::move(onSelect)),
      onChanged_(std::move(onChanged)) {
  setObjectName("AssetLayers");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  list_ = new ReorderList([this](int from, int to) { reorder(from, to); }, this);
  v->addWidget(list_);
  // The listener captures this widget, which is why the destructor cancels it: the selected item
  // is held by reference and its state can outlive the list.
  listener_ = selectedData_.listen([this](const auto&) { rebuild(); }, false);
  // The first fill is done by hand and needs list_ to exist already.
  rebuild();
}

AssetLayers::~AssetLayers() { listener_->cancel(); }

void AssetLayers::rebuild() {
  const auto& selected = selectedData_.value();
  const int count = static_cast<int>(items_->size());
  // The same items with new contents (an edit, a selection): the tiles are kept, so a click that
  // ended an edit, and so changed the list, still reaches the tile it was made on. Tiles that a
  // drag moved are made anew.
  if (fnLayerCount && list_->count() == count) {
    std::vector<LayerTile*> tiles;
    for (int i = 0; i < count; ++i) {
      auto* t = dynamic_cast<LayerTile*>(list_->row(i));
      // A tile whose index differs from its row was moved. If rows 0 to 2 hold tiles 1, 2 and 0,
      // the loop stops at once, too few tiles are collected and all rows are made anew below.
      if (t == nullptr || t->index() != i) break;
      tiles.push_back(t);
    }
    if (static_cast<int>(tiles.size()) == count) {
      for (int i = 0; i < count; ++i) {
        const LcdDrawData& item = (*items_)[std::size_t(i)];
        // The selection is found by comparing items, not by position, so it follows an item that
        // was moved to another slot.
        tiles[std::size_t(i)]->showItem(item.type_().value_or(0), item.fnMask().value_or(0), selected && *selected == item);
      }
      return;
    }
  }
  std::vector<QWidget*> rows;
  for (int i = 0; i < count; ++i) {
    const LcdDrawData& item = (*items_)[std::size_t(i)];
    // Without a known fn layer count every row becomes a plain message label, and select ignores
    // all calls.
    if (!fnLayerCount) {
      rows.push_back(new QLabel("Failed to read fn layer lenth"));
      continue;
    }
    rows.push_back(new LayerTile(i, item.type_().value_or(0), item.fnMask().value_or(0), selected && *selected == item,
                                 [this, i](int dot) { toggleFn(i, dot); }, [this, i] { select(i); }));
  }
  list_->setRows(rows);
}

QWidget* AssetLayers::tile(int index) const { return list_->row(index); }

void AssetLayers::select(int index) {
  // Only reports the choice; the highlight moves when the selected item's state changes and the
  // listener runs rebuild.
  if (index < 0 || std::size_t(index) >= items_->size() || !fnLayerCount) return;
  if (onSelect_) onSelect_(index, (*items_)[std::size_t(index)]);
}

void AssetLayers::toggleFn(int index, int layer) {
  if (index < 0 || std::size_t(index) >= items_->size()) return;
  const LcdDrawData& item = (*items_)[std::size_t(index)];
  // XOR flips just this layer's bit: mask 0b0101 with layer 1 becomes 0b0111, and a second call
  // brings 0b0101 back. The item is changed in place in the shared list, so rebuild and the
  // callback after it both see the new mask.
  item.fnMask(static_cast<std::uint8_t>(item.fnMask().value_or(0) ^ (1u << layer)));
  rebuild();
  if (onChanged_) onChanged_(index, item);
}

void AssetLayers::reorder(int from, int to) {
  // `to` may equal the size, which means a drop behind the last item; `from` has to name an
  // existing one.
  if (from < 0 || std::size_t(from) >= items_->size() || to < 0 || std::size_t(to) > items_->size()) return;
  const int target = ReorderList::move(*items_, from, to);
  rebuild();
  // Every slot between the old and the new place now holds another item, so each is reported. A
  // move from 0 to 2 reports 0, 1 and 2; an item that ends where it began is still reported once.
  for (int p = std::min(from, target); p <= std::max(from, target); ++p) {
    if (onChanged_) onChanged_(p, (*items_)[std::size_t(p)]);
  }
}

ScreenOptions::ScreenOptions(QuvoDevice device, wire::ScreenLayer layer, StateData<LcdDrawData>& selectedData,
                             std::function<void(int, std::optional<LcdDrawData>)> onSelect, LcdItemCallback onChanged,
                             std::function<void(wire::ScreenLayer)> onLayerChanged, QWidget* parent)
    : QWidget(parent), device_(device), selectedData_(selectedData), onSelect_(std::move(onSelect)),
      onChanged_(std::move(onChanged)), onLayerChanged_(std::move(onLayerChanged)) {
  setObjectName("ScreenOptions");
  auto* v = new QVBoxLayout(this);
  tabs_ = new QTabBar(this);
  const auto t = textsOf(this);
  tabs_->addTab(t.bootup_screen());
  tabs_->addTab(t.main_screen());
  tabs_->addTab(t.sleep_screen());
  stack_ = new QStackedWidget(this);
  // Pages and tabs are added in the same order, and it has to match the numeric values of
  // ScreenLayer, because layer and index are cast into each other here and in tapTab.
  for (auto l : {wire::ScreenLayer::bootup, wire::ScreenLayer::main, wire::ScreenLayer::sleep}) stack_->addWidget(buildLayers(l));
  tabs_->setCurrentIndex(static_cast<int>(layer));
  stack_->setCurrentIndex(static_cast<int>(layer));
  // Set, like the current tab, before the signals are connected, so opening the panel does not
  // call the page's callbacks through tapTab.
  shownTab_ = static_cast<int>(layer);
  connect(tabs_, &QTabBar::tabBarClicked, this, [this](int index) { tapTab(index); });
  // A wheel or the arrow keys change the current tab without a click. A click has already run
  // tapTab when its change arrives here, so the tab shown is not handled twice.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (index != shownTab_) tapTab(index);
  });
  v->addWidget(tabs_);
  v->addWidget(stack_, 1);
}

QWidget* ScreenOptions::buildLayers(wire::ScreenLayer layer) {
  auto* view = new QWidget(this);
  auto* v = new QVBoxLayout(view);
  v->setContentsMargins(0, 0, 0, 0);
  auto* loading = new QLabel(textsOf(this).loading(), view);
  loading->setAlignment(Qt::AlignCenter);
  v->addWidget(loading);
  device_.getLcdDrawDatas(layer).then(this, [this, layer, view, loading, v](const Future<std::vector<LcdDrawData>>& read) {
    if (read.hasError()) return;  // stays at "Loading..."
    delete loading;
    auto items = std::make_shared<std::vector<LcdDrawData>>(read.result());
    auto* list = new AssetLayers(
        items, selectedData_,
        [this, layer](int index, const LcdDrawData& item) {
          // Remembered per layer before the page is told, so that coming back to this tab can
          // select the same item again.
          remembered_[layer] = item;
          if (onSelect_) onSelect_(index, item);
        },
        onChanged_, view);
    v->addWidget(list);
    lists_[layer] = list;
    // The restored position can be turned into an item only now that the list is here. It is
    // dropped even when out of range, so it is tried once.
    if (const auto kept = pendingRemembered_.find(layer); kept != pendingRemembered_.end()) {
      if (kept->second >= 0 && std::size_t(kept->second) < items->size()) remembered_[layer] = (*items)[std::size_t(kept->second)];
      pendingRemembered_.erase(kept);
    }
    // Only the list of the visible tab may take the restored selection. Going through select also
    // remembers the item and informs the page, as a click would.
    if (pendingShown_ && static_cast<int>(layer) == shownTab_) {
      const int shown = *pendingShown_;
      pendingShown_.reset();
      list->select(shown);
    }
  });
  return view;
}

std::map<wire::ScreenLayer, int> ScreenOptions::rememberedPositions() const {
  // Starts from the positions still waiting for their list, so a panel replaced before its reads
  // have finished passes them on unchanged.
  std::map<wire::ScreenLayer, int> out = pendingRemembered_;
  for (const auto& [layer, item] : remembered_) {
    const AssetLayers* list = layers(layer);
    // tapTab leaves an empty entry for a layer without a selection, so an entry alone does not
    // mean that an item is remembered.
    if (!item || list == nullptr) continue;
    const auto& items = *list->items();
    const auto it = std::find(items.begin(), items.end(), *item);
    if (it != items.end()) out[layer] = static_cast<int>(it - items.begin());
  }
  return out;
}

void ScreenOptions::restoreSelections(std::map<wire::ScreenLayer, int> remembered, std::optional<int> shown) {
  // These are used up only when a list arrives in buildLayers, so the call has to come before the
  // reads finish.
  pendingRemembered_ = std::move(remembered);
  pendingShown_ = shown;
}

AssetLayers* ScreenOptions::layers(wire::ScreenLayer layer) const {
  auto it = lists_.find(layer);
  return it == lists_.end() ? nullptr : it->second;
}

void ScreenOptions::tapTab(int index) {
  // Qt reports -1 for a click beside the tabs, which is no layer.
  if (index < 0 || index > 2) return;
  pendingShown_.reset();  // the user chose for themselves
  const auto layer = static_cast<wire::ScreenLayer>(index);
  shownTab_ = index;  // before the tab bar's change comes back through currentChanged
  stack_->setCurrentIndex(index);
  tabs_->setCurrentIndex(index);
  std::optional<LcdDrawData> item = remembered_[layer];
  int position = -1;
  if (AssetLayers* list = layers(layer); list && item) {
    const auto& items = *list->items();
    const auto it = std::find(items.begin(), items.end(), *item);
    if (it != items.end()) position = static_cast<int>(it - items.begin());
  }
  // An item that is no longer in the list counts as no selection. The page then gets position 0
  // with an empty item, while one found at 2 is sent as 2 with the item.
  if (position < 0) item.reset();
  // The page learns the layer first, since the position that follows refers to that layer's list.
  if (onLayerChanged_) onLayerChanged_(layer);
  if (onSelect_) onSelect_(std::max(position, 0), item);
}

}  // namespace quvo::app
