// The native objects pages own: images, accelerators, menu structure, and
// what one page may see and hold.
#include <gtest/gtest.h>

#include "velmorrane/base/json.hpp"
#include "velmorrane/shell/operations/objects.hpp"

namespace velmorrane::shell {
namespace {

const PageKey PAGE{"main", 1};
const PageKey OTHER_WINDOW{"content-0", 1};
const PageKey NEXT_DOCUMENT{"main", 2};

NativeObject menu_of(MenuKind kind, std::string text = "") {
  MenuObject m;
  m.kind = kind;
  m.text = std::move(text);
  return {.owner = {}, .image = std::nullopt, .menu = std::move(m)};
}

TEST(ShellOperationsObjects, ImagesNeedExactlyFourBytesPerPixel) {
  struct Row {
    std::size_t bytes;
    std::uint64_t width, height;
    bool ok;
  };
  const std::vector<Row> rows = {{8, 2, 1, true},
                                 {7, 2, 1, false},
                                 {12, 2, 1, false},
                                 {0, 0, 0, false},
                                 {4, 1, 0, false},
                                 {4 * 4097, 4097, 1, false},
                                 {16, 1u << 31, 1u << 31, false}};
  for (const auto& r : rows)
    EXPECT_EQ(image_from_rgba(std::vector<std::uint8_t>(r.bytes), r.width, r.height).ok(), r.ok)
        << r.bytes << " " << r.width << "x" << r.height;
}

TEST(ShellOperationsObjects, Accelerators) {
  struct Row {
    std::string text;
    bool ok;
    bool control, alt, shift, super;
    std::string key;
  };
  const std::vector<Row> rows = {
      {"CmdOrCtrl+Shift+K", true, true, false, true, false, "K"},
      {"alt+f4", true, false, true, false, false, "f4"},
      {"Super+Enter", true, false, false, false, true, "Enter"},
      {"Ctrl++", true, true, false, false, false, "+"},
      {"F5", true, false, false, false, false, "F5"},
      {"Shift+F12", true, false, false, true, false, "F12"},
      // A key the toolkit would take from every field of the window: never.
      {"q", false, false, false, false, false, ""},
      {"Enter", false, false, false, false, false, ""},
      {"+", false, false, false, false, false, ""},
      {"Shift+S", false, false, false, false, false, ""},
      {"Space", false, false, false, false, false, ""},
      {"Ctrl+F25", false, false, false, false, false, ""},
      {"Hyper+K", false, false, false, false, false, ""},
      {"Ctrl+", false, false, false, false, false, ""},
      {"Ctrl+KK", false, false, false, false, false, ""},
      {"", false, false, false, false, false, ""},
  };
  for (const auto& r : rows) {
    auto a = parse_accelerator(r.text);
    ASSERT_EQ(a.ok(), r.ok) << r.text;
    if (!r.ok) continue;
    EXPECT_EQ(std::tie(a->control, a->alt, a->shift, a->super, a->key),
              std::tie(r.control, r.alt, r.shift, r.super, r.key))
        << r.text;
  }
}

TEST(ShellOperationsObjects, APageSeesOnlyItsOwnObjectsAndLosesThemWithItsWindow) {
  ObjectTable table;
  auto mine = *table.add(PAGE, menu_of(MenuKind::Item, "mine"));
  auto theirs = *table.add(OTHER_WINDOW, menu_of(MenuKind::Item, "theirs"));
  EXPECT_TRUE(table.find(PAGE, mine));
  EXPECT_FALSE(table.find(PAGE, theirs));
  EXPECT_FALSE(table.find(NEXT_DOCUMENT, mine)) << "the next document in the window is another page";
  EXPECT_FALSE(table.close(PAGE, theirs));
  EXPECT_EQ(table.release_window("main"), std::vector<std::uint64_t>{mine});
  EXPECT_EQ(table.find_any(mine), nullptr);
  EXPECT_NE(table.find_any(theirs), nullptr);
}

// Every pop-up ever opened must not stay in the tracker, and a window opened
// again under a closed one's label is never the old page.
TEST(ShellOperationsObjects, PagesOfClosedWindowsAreForgotten) {
  PageTracker pages;
  pages.committed("main");
  std::vector<PageKey> old;
  for (int i = 0; i < 1000; ++i) {
    auto label = "content-" + std::to_string(i);
    pages.committed(label);
    old.push_back(pages.current(label));
    pages.closed(label);
  }
  EXPECT_EQ(pages.size(), 1u);
  pages.committed("content-7");
  EXPECT_FALSE(pages.is_current(old[7]));
  EXPECT_TRUE(pages.is_current(pages.current("content-7")));
}

TEST(ShellOperationsObjects, APageHoldsABoundedNumberOfObjectsAndImageBytes) {
  ObjectTable table;
  for (std::size_t i = 0; i < MAX_OBJECTS_PER_PAGE; ++i)
    ASSERT_TRUE(table.add(PAGE, menu_of(MenuKind::Item)));
  EXPECT_FALSE(table.add(PAGE, menu_of(MenuKind::Item)));
  EXPECT_TRUE(table.add(OTHER_WINDOW, menu_of(MenuKind::Item))) << "the bound is per page";

  ObjectTable images;
  auto big = [] {
    return NativeObject{
        .owner = {},
        .image =
            RgbaImage{.pixels = std::vector<std::uint8_t>(4096u * 4096 * 4), .width = 4096, .height = 4096},
        .menu = std::nullopt};
  };
  for (std::size_t i = 0; i < MAX_IMAGE_BYTES_PER_PAGE / (4096u * 4096 * 4); ++i)
    ASSERT_TRUE(images.add(PAGE, big()));
  EXPECT_FALSE(images.add(PAGE, big()));
}

TEST(ShellOperationsObjects, MenuStructure) {
  ObjectTable t;
  auto bar = *t.add(PAGE, menu_of(MenuKind::Menu));
  auto file = *t.add(PAGE, menu_of(MenuKind::Submenu, "File"));
  auto deep = *t.add(PAGE, menu_of(MenuKind::Submenu, "Deep"));
  auto open = *t.add(PAGE, menu_of(MenuKind::Item, "Open"));
  auto quit = *t.add(PAGE, menu_of(MenuKind::Item, "Quit"));
  auto other_menu = *t.add(PAGE, menu_of(MenuKind::Menu));
  auto foreign = *t.add(OTHER_WINDOW, menu_of(MenuKind::Item, "x"));

  ASSERT_TRUE(t.insert(PAGE, bar, file, std::nullopt));
  ASSERT_TRUE(t.insert(PAGE, file, deep, std::nullopt));
  ASSERT_TRUE(t.insert(PAGE, deep, quit, std::nullopt));
  ASSERT_TRUE(t.insert(PAGE, file, open, 0));
  ASSERT_TRUE(t.insert(PAGE, other_menu, quit, std::nullopt)) << "an item may sit in several menus";

  struct Refused {
    const char* what;
    std::uint64_t menu, item;
    std::optional<std::size_t> position;
  };
  const std::vector<Refused> refused = {
      {"a submenu inside itself", deep, deep, std::nullopt},
      {"a submenu inside its own child", deep, file, std::nullopt},
      {"a submenu in a second menu", other_menu, deep, std::nullopt},
      {"a menu as an item", file, other_menu, std::nullopt},
      {"an item into an item", open, quit, std::nullopt},
      {"the same item twice", file, open, std::nullopt},
      {"another page's item", file, foreign, std::nullopt},
      {"past the end", bar, open, 5},
  };
  for (const auto& r : refused) EXPECT_FALSE(t.insert(PAGE, r.menu, r.item, r.position)) << r.what;

  EXPECT_TRUE(t.contains(bar, quit));
  EXPECT_FALSE(t.contains(other_menu, open));
  EXPECT_TRUE(t.find_menu(PAGE, file, {MenuKind::Menu, MenuKind::Submenu}));
  EXPECT_EQ(t.find_menu(PAGE, open, {MenuKind::Menu, MenuKind::Submenu}).error(),
            "must name a menu or submenu");

  auto shown = t.snapshot(bar);
  ASSERT_EQ(shown.children.size(), 1u);
  ASSERT_EQ(shown.children[0].children.size(), 2u);
  EXPECT_EQ(shown.children[0].children[0].text, "Open");
  EXPECT_EQ(shown.children[0].children[1].children[0].text, "Quit");

  ASSERT_TRUE(t.close(PAGE, quit));
  EXPECT_TRUE(t.snapshot(deep).children.empty()) << "a closed item leaves every menu";
  EXPECT_TRUE(t.snapshot(other_menu).children.empty());
  EXPECT_EQ(*t.remove_at(PAGE, file, 0), open);
  EXPECT_FALSE(t.remove_at(PAGE, file, 1));
  EXPECT_FALSE(t.remove(PAGE, file, open));
  EXPECT_EQ(to_compact_json(t.describe(file)),
            R"({"id":2,"kind":"submenu","text":"File","enabled":true,"items":1})");
}

}  // namespace
}  // namespace velmorrane::shell
