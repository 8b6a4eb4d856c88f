// The native objects pages own: images, accelerators, menu structure, what
// one page and all pages together may see and hold, and what a menu shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "velmorrane/base/json.hpp"
#include "velmorrane/shell/operations/events.hpp"
#include "velmorrane/shell/operations/objects.hpp"

namespace velmorrane::shell {
namespace {

// Checks how native objects are validated, owned, counted and nested in menus, mostly by walking
// tables of rows whose description or input is printed when a check fails. Small builders make
// objects with an empty owner, and the table is told the owning page when an object is added.
// Tests of the bounds build a fresh table for each row, so ids and totals start over. Where the
// program's window matters, the same WindowRecords goes to the table or to the in-flight counter,
// because what a pop-up may take depends on which windows are open at that moment.
const PageKey PAGE{"main", 1};
const PageKey OTHER_WINDOW{"content-0", 1};
// Same window label as PAGE but a later number, so a lookup that compared labels alone would
// wrongly treat the two as one page.
const PageKey NEXT_DOCUMENT{"main", 2};

NativeObject menu_of(MenuKind kind, std::string text = "") {
  MenuObject m;
  m.kind = kind;
  m.text = std::move(text);
  return {.owner = {}, .image = nullptr, .menu = std::move(m)};
}

// Sets the dimensions directly instead of going through image_from_rgba, so large byte counts fit
// in a single column: 16 MiB gives a height of 4194304. Each call allocates a new image, so two
// calls of equal size still count as two images.
SharedImage image_of(std::size_t bytes) {
  return std::make_shared<const RgbaImage>(
      RgbaImage{.pixels = std::vector<std::uint8_t>(bytes), .width = 1, .height = std::uint32_t(bytes / 4)});
}

NativeObject image_object(SharedImage image) {
  return {.owner = {}, .image = std::move(image), .menu = std::nullopt};
}

// A null image is allowed and gives an icon item that shows nothing yet; one row below starts that
// way and sets the icon later.
NativeObject icon_item(SharedImage image) {
  auto item = menu_of(MenuKind::Icon, "icon");
  item.menu->icon = std::move(image);
  return item;
}

// Each number gives another window label, so pages made here never share a per-page bound. Number
// 0 gives the same key as OTHER_WINDOW.
PageKey page_number(std::size_t n) { return {"content-" + std::to_string(n), 1}; }

TEST(ShellOperationsObjects, ImagesNeedExactlyFourBytesPerPixel) {
  struct Row {
    std::size_t bytes;
    std::uint64_t width, height;
    bool ok;
  };
  // A 2x1 image needs exactly 2 * 1 * 4 = 8 bytes, so both 7 and 12 are refused. An empty image is
  // refused although 0 bytes would match 0 pixels, and 4097 pixels on a side is refused although
  // its byte count is right. In the last row 2^31 * 2^31 * 4 is 2^64, which wraps to 0 in 64 bits,
  // so the sides have to be checked before they are multiplied.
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

// Every accelerator the grammar reads is kept (and shown); only those that
// leave typing and editing in a field alone on every platform are bound.
TEST(ShellOperationsObjects, Accelerators) {
  struct Row {
    std::string text;
    bool ok;
    bool control, alt, shift, super;
    std::string key;
    bool bound;
  };
  // A single letter is expected in upper case ("q" gives "Q"), while a named key keeps the
  // spelling it was written with ("f24", "up"). A plus sign is both separator and key: "Ctrl++"
  // reads as Control with "+", but "Ctrl+" has no key and is refused.
  const std::vector<Row> rows = {
      {"CmdOrCtrl+Shift+K", true, true, false, true, false, "K", true},
      {"Ctrl+Alt+L", true, true, true, false, false, "L", true},
      {"Super+Enter", true, false, false, false, true, "Enter", true},
      {"Ctrl++", true, true, false, false, false, "+", true},
      {"Ctrl+Backspace", true, true, false, false, false, "Backspace", true},
      {"Super+Left", true, false, false, false, true, "Left", true},
      {"Ctrl+Alt+Delete", true, true, true, false, false, "Delete", true},
      // Function keys with any modifiers.
      {"F5", true, false, false, false, false, "F5", true},
      {"f24", true, false, false, false, false, "f24", true},
      {"alt+f4", true, false, true, false, false, "f4", true},
      {"Shift+F10", true, false, false, true, false, "F10", true},
      {"Alt+Shift+F12", true, false, true, true, false, "F12", true},
      // Alt with a key that neither types nor edits text.
      {"Alt+Enter", true, false, true, false, false, "Enter", true},
      {"Option+Return", true, false, true, false, false, "Return", true},
      {"Alt+Shift+Enter", true, false, true, true, false, "Enter", true},
      {"Alt+Tab", true, false, true, false, false, "Tab", true},
      {"Alt+Escape", true, false, true, false, false, "Escape", true},
      {"Alt+Home", true, false, true, false, false, "Home", true},
      {"Alt+PageDown", true, false, true, false, false, "PageDown", true},
      {"Alt+Insert", true, false, true, false, false, "Insert", true},
      // Option with a printable key types a character on a Mac, and with an
      // arrow, Backspace or Delete moves or deletes by word.
      {"Alt+L", true, false, true, false, false, "L", false},
      {"Option+E", true, false, true, false, false, "E", false},
      {"Alt+2", true, false, true, false, false, "2", false},
      {"Alt+Shift+7", true, false, true, true, false, "7", false},
      {"Alt+Space", true, false, true, false, false, "Space", false},
      {"Alt+Minus", true, false, true, false, false, "Minus", false},
      {"Alt+/", true, false, true, false, false, "/", false},
      {"Alt+Left", true, false, true, false, false, "Left", false},
      {"Alt+Shift+up", true, false, true, true, false, "up", false},
      {"Option+Backspace", true, false, true, false, false, "Backspace", false},
      {"Alt+Delete", true, false, true, false, false, "Delete", false},
      // Keys alone or with Shift type, select, move or delete in a field.
      {"Delete", true, false, false, false, false, "Delete", false},
      {"q", true, false, false, false, false, "Q", false},
      {"Enter", true, false, false, false, false, "Enter", false},
      {"Escape", true, false, false, false, false, "Escape", false},
      {"Tab", true, false, false, false, false, "Tab", false},
      {"+", true, false, false, false, false, "+", false},
      {"Shift+S", true, false, false, true, false, "S", false},
      {"Space", true, false, false, false, false, "Space", false},
      {"Shift+Enter", true, false, false, true, false, "Enter", false},
      {"Shift+Tab", true, false, false, true, false, "Tab", false},
      {"Shift+Up", true, false, false, true, false, "Up", false},
      {"Shift+End", true, false, false, true, false, "End", false},
      {"Shift+Insert", true, false, false, true, false, "Insert", false},
      // What the grammar does not read.
      {"Ctrl+F25", false, false, false, false, false, "", false},
      {"F0", false, false, false, false, false, "", false},
      {"F05", false, false, false, false, false, "", false},
      {"Hyper+K", false, false, false, false, false, "", false},
      {"Ctrl+", false, false, false, false, false, "", false},
      {"Ctrl+KK", false, false, false, false, false, "", false},
      {"", false, false, false, false, false, "", false},
  };
  for (const auto& r : rows) {
    auto a = parse_accelerator(r.text);
    // Fatal on purpose: the lines below read the parsed value, which exists only when parsing
    // succeeded. Rows expected to fail stop at the next line, so their remaining columns are never
    // compared.
    ASSERT_EQ(a.ok(), r.ok) << r.text;
    if (!r.ok) continue;
    EXPECT_EQ(std::tie(a->control, a->alt, a->shift, a->super, a->key),
              std::tie(r.control, r.alt, r.shift, r.super, r.key))
        << r.text;
    // Being bound is a second question, asked only of text that parsed: "Alt+L" gives a valid
    // accelerator and still must not be bound.
    EXPECT_EQ(accelerator_is_bound(*a), r.bound) << r.text;
  }
}

TEST(ShellOperationsObjects, APageSeesOnlyItsOwnObjectsAndLosesThemWithItsWindow) {
  ObjectTable table;
  auto mine = *table.add(PAGE, menu_of(MenuKind::Item, "mine"));
  auto theirs = *table.add(OTHER_WINDOW, menu_of(MenuKind::Item, "theirs"));
  EXPECT_TRUE(table.find(PAGE, mine));
  EXPECT_FALSE(table.find(PAGE, theirs));
  EXPECT_FALSE(table.find(NEXT_DOCUMENT, mine)) << "the next document in the window is another page";
  // A refused close must also leave the object in place, which the last line of this test
  // confirms.
  EXPECT_FALSE(table.close(PAGE, theirs));
  // The call reports the ids it removed. Comparing the whole list shows that the other window's
  // object is not among them.
  EXPECT_EQ(table.release_window("main"), std::vector<std::uint64_t>{mine});
  // find_any looks an id up without asking for a page, so a null here means the object is gone and
  // not merely hidden from this page.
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
    // The key has to be read between the commit and the close, while the page is still the current
    // one of its window. It is kept to be compared after the label is used again.
    old.push_back(pages.current(label));
    pages.closed(label);
  }
  // Only "main" is left, since each of the 1000 other labels was closed in the same round that
  // opened it.
  EXPECT_EQ(pages.size(), 1u);
  pages.committed("content-7");
  // The tracker has already dropped the first "content-7", yet the new page must not get the same
  // key. Numbering that started over for a forgotten label would make the old key current again.
  EXPECT_FALSE(pages.is_current(old[7]));
  EXPECT_TRUE(pages.is_current(pages.current("content-7")));
}

// `pages` pages each add `per_page` objects (each a new image of
// `image_bytes`, or a menu item when 0); one more object then goes to the
// last page or to a new one.
TEST(ShellOperationsObjects, BoundsHoldForEachPageAndForAllPagesTogether) {
  constexpr std::size_t MIB = 1024 * 1024;
  struct Row {
    const char* what;
    std::size_t pages, per_page, image_bytes;
    bool next_on_new_page;
    std::string refusal;  // empty: the next object is admitted
  };
  // The bounds as worked numbers: 4 pages of 1024 objects make 4096. 4 images of 16 MiB make 64
  // MiB, or 67108864 bytes, for one page, and 4 such pages make 256 MiB, or 268435456 bytes. With
  // three full pages, 192 MiB are held and one more image brings it to 208 MiB, which still fits.
  const std::vector<Row> rows = {
      {"objects of one page", 1, MAX_OBJECTS_PER_PAGE, 0, false,
       "a page may hold at most 1024 native objects"},
      {"another page below its own bound", 1, MAX_OBJECTS_PER_PAGE, 0, true, ""},
      {"objects of all pages", 4, MAX_OBJECTS_PER_PAGE, 0, true,
       "all pages together may hold at most 4096 native objects"},
      {"image bytes of one page", 1, 4, 16 * MIB, false, "a page's images may hold at most 67108864 bytes"},
      {"image bytes of all pages", 4, 4, 16 * MIB, true,
       "the images of all pages together may hold at most 268435456 bytes"},
      {"image bytes of three pages", 3, 4, 16 * MIB, true, ""},
  };
  for (const auto& r : rows) {
    // Built without window records, so no share is set aside for a program's window and pages
    // named like pop-ups may fill the whole total.
    ObjectTable table;
    // Makes a new image on every call. Adding one shared image repeatedly would count its bytes
    // once and never reach the bound.
    auto make = [&] {
      return r.image_bytes ? image_object(image_of(r.image_bytes)) : menu_of(MenuKind::Item);
    };
    for (std::size_t p = 0; p < r.pages; ++p)
      for (std::size_t i = 0; i < r.per_page; ++i) ASSERT_TRUE(table.add(page_number(p), make())) << r.what;
    // Pages are numbered from 0, so r.pages is the first one still empty and r.pages - 1 is the
    // last one filled.
    auto next = table.add(page_number(r.next_on_new_page ? r.pages : r.pages - 1), make());
    // An admitted object is written as an empty text, so success and the exact refusal are
    // compared in one check; the error is read only when there is one.
    EXPECT_EQ(next ? "" : next.error(), r.refusal) << r.what;
  }
}

// Which bound a page passes, with a share of 10 and a total of 40: "main"
// is the program's window, the others pop-ups.
TEST(ShellOperationsObjects, ShareRules) {
  constexpr ShareBound BOUND{.per_page = 10, .total = 40};
  struct Row {
    const char* what;
    std::size_t programs;  // main, then main-1, main-2, ...
    std::string label;
    Held held;
    std::size_t more;
    Past past;
  };
  // Each open program window sets aside a share of 10, so with one of them pop-ups have 40 - 10 =
  // 30: holding 20 and asking for 10 just fits, holding 25 does not. With two the room is 20, and
  // 15 + 6 passes it. With five the shares come to 50, so the room must stop at 0 instead of
  // wrapping below it. The huge request checks that 1 + SIZE_MAX, which wraps to 0, is not taken
  // for a small sum.
  const std::vector<Row> rows = {
      {"a pop-up within the pop-ups' room",
       1,
       "content-0",
       {.page = 0, .popups = 20, .all = 20},
       10,
       Past::Nothing},
      {"a pop-up past the pop-ups' room",
       1,
       "content-3",
       {.page = 0, .popups = 25, .all = 25},
       10,
       Past::Popups},
      {"a pop-up past its own share", 1, "content-0", {.page = 5, .popups = 5, .all = 5}, 6, Past::Page},
      {"the program's window while pop-ups fill their room",
       1,
       "main",
       {.page = 0, .popups = 30, .all = 30},
       10,
       Past::Nothing},
      {"the program's window past its share", 1, "main", {.page = 10, .popups = 0, .all = 10}, 1, Past::Page},
      {"no window of the program: pop-ups share the whole total",
       0,
       "content-0",
       {.page = 0, .popups = 35, .all = 35},
       5,
       Past::Nothing},
      {"no window of the program: past the total",
       0,
       "content-0",
       {.page = 0, .popups = 36, .all = 36},
       5,
       Past::All},
      {"two program windows leave the pop-ups 20",
       2,
       "content-0",
       {.page = 0, .popups = 15, .all = 15},
       6,
       Past::Popups},
      {"more program windows than the total holds",
       5,
       "content-0",
       {.page = 0, .popups = 0, .all = 0},
       1,
       Past::Popups},
      {"program windows together past the total",
       5,
       "main",
       {.page = 0, .popups = 0, .all = 40},
       1,
       Past::All},
      {"a huge request", 1, "main", {.page = 1, .popups = 0, .all = 1}, SIZE_MAX, Past::Page},
  };
  for (const auto& r : rows) {
    WindowRecords windows;
    // An empty second argument makes a program window, while the pop-up below names "main". That
    // pop-up is opened even when the row has no program window, and it must not be counted as one.
    for (std::size_t n = 0; n < r.programs; ++n)
      windows.open(n == 0 ? "main" : "main-" + std::to_string(n), "");
    windows.open("content-0", "main");
    // The row for "content-3" asks about a label that was never opened here, and it is still
    // expected to fall under the pop-ups' bound.
    EXPECT_EQ(would_pass(BOUND, windows, r.label, r.held, r.more), r.past) << r.what;
  }
}

// The program's window "main" keeps its share of both totals while four
// pop-ups take all they may; once it closes the pop-ups may have the rest.
TEST(ShellOperationsObjects, TheProgramsWindowKeepsItsShareOfEveryTotal) {
  struct Row {
    const char* what;
    // A function and not a ready object, so each call yields a separate object, and for images a
    // separate allocation that counts in full.
    std::function<NativeObject()> make;
    std::size_t per_page;  // objects a page may make
    std::string popups_refusal;
  };
  // What is left for pop-ups after one share is kept back: 4096 - 1024 = 3072 objects, and 256 MiB
  // - 64 MiB = 192 MiB, or 201326592 bytes. Three full pages reach either figure exactly.
  const std::vector<Row> rows = {
      {"objects", [] { return menu_of(MenuKind::Item); }, MAX_OBJECTS_PER_PAGE,
       "the pages of pop-up windows together may hold at most 3072 native objects"},
      {"image bytes", [] { return image_object(image_of(MAX_IMAGE_BYTES_PER_PAGE / 4)); }, 4,
       "the images of pop-up windows' pages together may hold at most 201326592 bytes"},
  };
  for (const auto& r : rows) {
    WindowRecords windows;
    windows.open("main", "");
    // The table has to follow later changes to these records: closing "main" below changes what
    // this same table admits.
    ObjectTable table(windows);
    for (std::size_t p = 0; p < 3; ++p)
      for (std::size_t i = 0; i < r.per_page; ++i) ASSERT_TRUE(table.add(page_number(p), r.make())) << r.what;
    // This page holds nothing and the overall total still has a full share free, so only the bound
    // on pop-ups together can refuse it.
    auto fourth = table.add(page_number(3), r.make());
    EXPECT_EQ(fourth ? "" : fourth.error(), r.popups_refusal) << r.what;
    for (std::size_t i = 0; i < r.per_page; ++i)
      ASSERT_TRUE(table.add(PAGE, r.make())) << r.what << ": the program's page keeps its share";
    // Both steps matter. Closing the record ends the share kept for the program's window, and
    // releasing the window drops the objects its page still holds; without the release the table
    // would stay at its total and refuse the next object.
    windows.close("main");
    table.release_window("main");
    EXPECT_TRUE(table.add(page_number(3), r.make())) << r.what << ": no program window, no share kept";
  }

  // Bytes of events on their way: 1 MiB deliveries.
  constexpr std::size_t MIB = 1024 * 1024;
  WindowRecords windows;
  windows.open("main", "");
  InFlight in_flight;
  // Three pages with four deliveries of 1 MiB each use up the 12 MiB that pop-ups may have on
  // their way.
  for (std::size_t p = 0; p < 3; ++p)
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(in_flight.take(page_number(p), MIB, windows));
  auto fourth = in_flight.take(page_number(3), MIB, windows);
  EXPECT_EQ(fourth ? "" : fourth.error(),
            "the events of pop-up windows' pages not yet delivered would pass 12 MiB; emit again once their "
            "listeners have received them");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(in_flight.take(PAGE, MIB, windows));
  // Giving back 1 MiB leaves the pop-ups at 11 MiB, so the page refused above now fits. The room
  // is shared: one page's release makes space for another.
  in_flight.release(page_number(0), MIB);
  EXPECT_TRUE(in_flight.take(page_number(3), MIB, windows)) << "room again once a delivery is answered";
}

// What a page's images hold: each image once, whether an image object, items
// made with it or items it was set on hold it, until nothing does.
TEST(ShellOperationsObjects, AnImageCountsOnceHoweverManyItemsShowIt) {
  // 518400 bytes. Counted once per item, 500 items would come to 259200000 bytes, far past a
  // page's 67108864, so the rows below would be refused if sharing were not noticed.
  constexpr std::size_t SIZE = 360 * 360 * 4;
  struct Row {
    const char* what;
    // Runs after the image has been added to the table as object 1; the rows that close the image
    // rely on that id.
    std::function<void(ObjectTable&, SharedImage)> act;
    std::size_t bytes;
  };
  const std::vector<Row> rows = {
      {"the image alone", [](ObjectTable&, SharedImage) {}, SIZE},
      {"made into 500 icon items",
       [](ObjectTable& t, SharedImage image) {
         for (int i = 0; i < 500; ++i) ASSERT_TRUE(t.add(PAGE, icon_item(image)));
       },
       SIZE},
      {"set on one item 1,000 times",
       [](ObjectTable& t, SharedImage image) {
         auto item = *t.add(PAGE, icon_item(nullptr));
         for (int i = 0; i < 1000; ++i) ASSERT_TRUE(t.set_icon(PAGE, item, image));
       },
       SIZE},
      {"closed while an item shows it",
       [](ObjectTable& t, SharedImage image) {
         ASSERT_TRUE(t.add(PAGE, icon_item(image)));
         // Closing the image object takes away its id, but the item still holds the pixels, so
         // they keep counting.
         ASSERT_TRUE(t.close(PAGE, 1));
       },
       SIZE},
      {"closed and taken off its item",
       [](ObjectTable& t, SharedImage image) {
         auto item = *t.add(PAGE, icon_item(image));
         ASSERT_TRUE(t.close(PAGE, 1));
         // The icon was the last hold on the image inside the table, so clearing it brings the
         // count to 0.
         ASSERT_TRUE(t.set_icon(PAGE, item, nullptr));
       },
       0},
      {"another page's images are not this page's",
       [](ObjectTable& t, SharedImage) { ASSERT_TRUE(t.add(OTHER_WINDOW, image_object(image_of(SIZE)))); },
       SIZE},
  };
  for (const auto& r : rows) {
    ObjectTable table;
    // This variable keeps the pixels alive to the end of the row. A count of 0 therefore has to
    // come from what the table's objects hold, not from the image being freed.
    auto image = image_of(SIZE);
    ASSERT_EQ(*table.add(PAGE, image_object(image)), 1u);
    r.act(table, image);
    EXPECT_EQ(table.image_bytes(&PAGE), r.bytes) << r.what;
  }

  // A page at its bound may still show its images on new items.
  ObjectTable full;
  std::vector<SharedImage> images;
  for (int i = 0; i < 4; ++i) {
    images.push_back(image_of(MAX_IMAGE_BYTES_PER_PAGE / 4));
    ASSERT_TRUE(full.add(PAGE, image_object(images.back())));
  }
  // The page is at exactly 4 * 16 MiB = 64 MiB. An item showing an image already counted adds
  // nothing, while a new image of only 4 bytes is too much.
  EXPECT_TRUE(full.add(PAGE, icon_item(images[0])));
  EXPECT_FALSE(full.add(PAGE, icon_item(image_of(4))));
  // A null page asks for the sum over all pages. It still equals the bound, so the refused item
  // left nothing behind.
  EXPECT_EQ(full.image_bytes(nullptr), MAX_IMAGE_BYTES_PER_PAGE);
}

// A bar of `submenus` submenus (chained: each inside the one before), each
// holding the same `items` items.
std::uint64_t bar_of(ObjectTable& t, std::size_t submenus, std::size_t items, bool chained) {
  auto bar = *t.add(PAGE, menu_of(MenuKind::Menu));
  std::vector<std::uint64_t> shared;
  // The items are created once and their ids reused in every submenu, so few objects can lead to
  // many drawn entries.
  for (std::size_t i = 0; i < items; ++i) shared.push_back(*t.add(PAGE, menu_of(MenuKind::Item)));
  auto parent = bar;
  for (std::size_t s = 0; s < submenus; ++s) {
    auto submenu = *t.add(PAGE, menu_of(MenuKind::Submenu));
    EXPECT_TRUE(t.insert(PAGE, chained ? parent : bar, submenu, std::nullopt));
    for (auto item : shared) EXPECT_TRUE(t.insert(PAGE, submenu, item, std::nullopt));
    // Takes effect only for a chained bar, where the next submenu goes into this one; otherwise
    // each goes straight into the bar.
    parent = submenu;
  }
  return bar;
}

TEST(ShellOperationsObjects, EntriesShownCountEveryPlaceAnItemIsDrawn) {
  struct Row {
    const char* what;
    std::size_t submenus, items;
    bool chained;
    std::size_t shown;  // past MAX_MENU_ENTRIES_SHOWN: more than it
  };
  // Each submenu counts as one entry and its items count again in each place: 2 + 2 * 10 = 22, and
  // for the chain 3 + 3 * 5 = 18. Four submenus of 255 give 4 + 1020 = 1024, exactly the bound. 48
  // submenus of 120 would draw 5808 entries from only 169 objects, bar included.
  const std::vector<Row> rows = {
      {"an empty bar", 0, 0, false, 0},
      {"one submenu of three items", 1, 3, false, 4},
      {"ten items in two submenus", 2, 10, false, 22},
      {"a chain of three sharing five items", 3, 5, true, 18},
      {"four submenus of 255 items: the most a bar shows", 4, 255, false, MAX_MENU_ENTRIES_SHOWN},
      {"48 submenus sharing 120 items", 48, 120, false, MAX_MENU_ENTRIES_SHOWN + 1},
      {"60 chained submenus sharing 255 items", 60, 255, true, MAX_MENU_ENTRIES_SHOWN + 1},
  };
  for (const auto& r : rows) {
    ObjectTable t;
    auto shown = t.entries_shown(bar_of(t, r.submenus, r.items, r.chained));
    // Past the bound only "more than it" is required, so the count may stop early instead of
    // walking the whole menu.
    if (r.shown > MAX_MENU_ENTRIES_SHOWN)
      EXPECT_GT(shown, MAX_MENU_ENTRIES_SHOWN) << r.what;
    else
      EXPECT_EQ(shown, r.shown) << r.what;
  }
}

TEST(ShellOperationsObjects, MenuStructure) {
  ObjectTable t;
  auto bar = *t.add(PAGE, menu_of(MenuKind::Menu));
  // Added second, so its id is 2, which the JSON at the end of this test spells out.
  auto file = *t.add(PAGE, menu_of(MenuKind::Submenu, "File"));
  auto deep = *t.add(PAGE, menu_of(MenuKind::Submenu, "Deep"));
  auto open = *t.add(PAGE, menu_of(MenuKind::Item, "Open"));
  auto quit = *t.add(PAGE, menu_of(MenuKind::Item, "Quit"));
  auto other_menu = *t.add(PAGE, menu_of(MenuKind::Menu));
  auto foreign = *t.add(OTHER_WINDOW, menu_of(MenuKind::Item, "x"));

  ASSERT_TRUE(t.insert(PAGE, bar, file, std::nullopt));
  ASSERT_TRUE(t.insert(PAGE, file, deep, std::nullopt));
  ASSERT_TRUE(t.insert(PAGE, deep, quit, std::nullopt));
  // Position 0 puts "Open" before "Deep", which is already there; without a position an item goes
  // to the end.
  ASSERT_TRUE(t.insert(PAGE, file, open, 0));
  ASSERT_TRUE(t.insert(PAGE, other_menu, quit, std::nullopt)) << "an item may sit in several menus";

  struct Refused {
    const char* what;
    std::uint64_t menu, item;
    std::optional<std::size_t> position;
  };
  // Each row breaks one rule against the menus built above. "deep" already sits in "file", so
  // putting "file" into "deep" would close a loop, and putting "deep" into a second menu would
  // give a submenu two parents. Plain items may have several parents, but not appear twice in the
  // same menu.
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

  // The search goes through nested submenus: "quit" is three levels down, by way of "file" and
  // "deep".
  EXPECT_TRUE(t.contains(bar, quit));
  EXPECT_FALSE(t.contains(other_menu, open));
  EXPECT_TRUE(t.find_menu(PAGE, file, {MenuKind::Menu, MenuKind::Submenu}));
  EXPECT_EQ(t.find_menu(PAGE, open, {MenuKind::Menu, MenuKind::Submenu}).error(),
            "must name a menu or submenu");

  // The root of the snapshot is the bar itself, so its one child is "File". The sizes also show
  // that none of the refused inserts changed a menu.
  auto shown = t.snapshot(bar);
  ASSERT_EQ(shown.children.size(), 1u);
  ASSERT_EQ(shown.children[0].children.size(), 2u);
  EXPECT_EQ(shown.children[0].children[0].text, "Open");
  EXPECT_EQ(shown.children[0].children[1].children[0].text, "Quit");

  ASSERT_TRUE(t.close(PAGE, quit));
  EXPECT_TRUE(t.snapshot(deep).children.empty()) << "a closed item leaves every menu";
  EXPECT_TRUE(t.snapshot(other_menu).children.empty());
  // Removing by position hands back the id that was there. Only "deep" then remains in "file", so
  // position 1 is past the end and removing "open" again fails.
  EXPECT_EQ(*t.remove_at(PAGE, file, 0), open);
  EXPECT_FALSE(t.remove_at(PAGE, file, 1));
  EXPECT_FALSE(t.remove(PAGE, file, open));
  // "items" counts direct children only, here just "deep".
  EXPECT_EQ(to_compact_json(t.describe(file)),
            R"({"id":2,"kind":"submenu","text":"File","enabled":true,"items":1})");
}

}  // namespace
}  // namespace velmorrane::shell
