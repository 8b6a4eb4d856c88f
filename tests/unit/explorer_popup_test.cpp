#include "explorer/popup.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace velmorrane::explorer {
namespace {

TEST(ExplorerPopup, TitlesComeFromTheLastPathSegment) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"http://127.0.0.1:35480/docs/report.pdf", "report.pdf"},
      {"http://127.0.0.1:35480/docs/report.pdf?x=/y#/z", "report.pdf"},
      {"http://127.0.0.1:35480/docs/", "Velmorrane"},
      {"http://127.0.0.1:35480/", "Velmorrane"},
      {"http://127.0.0.1:35480/?q=a/b", "Velmorrane"},
      {"http://h/files/a%20b.txt", "a%20b.txt"},
      {"file:///tmp/notes.txt", "notes.txt"},
      {"about:blank", "Velmorrane"},
      {"data:text/html,<p>/x</p>", "Velmorrane"},
      {"blob:http://127.0.0.1:35480/6c1e", "Velmorrane"},
  };
  for (const auto& [url, title] : rows) EXPECT_EQ(popup_title(url), title) << url;
}

TEST(ExplorerPopup, LabelsCountUpAndWrap) {
  std::atomic<std::uint32_t> counter{0};
  EXPECT_EQ(take_content_label(counter), "content-0");
  EXPECT_EQ(take_content_label(counter), "content-1");
  counter = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(take_content_label(counter), "content-4294967295");
  EXPECT_EQ(take_content_label(counter), "content-0");
}

TEST(ExplorerPopup, GeometryFollowsTheRequestWithinLimits) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<shell::ScreenArea> screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Row {
    const char* what;
    RequestedGeometry request;
    std::optional<Point> position;
    std::optional<Size> size;
  };
  const std::vector<Row> rows = {
      {"neither", {}, std::nullopt, std::nullopt},
      {"size only", {std::nullopt, Size{640, 480}}, std::nullopt, Size{640, 480}},
      {"position only", {Point{100, 200}, std::nullopt}, Point{100, 200}, std::nullopt},
      {"on the second screen", {Point{2000, 50}, Size{400, 300}}, Point{2000, 50}, Size{400, 300}},
      {"tiny size raised", {std::nullopt, Size{1, 0}}, std::nullopt, Size{MIN_POPUP_WIDTH, MIN_POPUP_HEIGHT}},
      {"negative size raised", {std::nullopt, Size{-50, 300}}, std::nullopt, Size{MIN_POPUP_WIDTH, 300}},
      {"infinite size ignored", {std::nullopt, Size{inf, 300}}, std::nullopt, std::nullopt},
      {"NaN position ignored", {Point{nan, 10}, Size{400, 300}}, std::nullopt, Size{400, 300}},
      {"far off to the right",
       {Point{1e9, 10}, Size{400, 300}},
       Point{3200 - TITLE_BAR_GRIP_WIDTH, 10},
       Size{400, 300}},
      {"above the screens", {Point{100, -500}, Size{400, 300}}, Point{100, 0}, Size{400, 300}},
      {"title bar below the bottom",
       {Point{100, 1070}, Size{400, 300}},
       Point{100, 1080 - TITLE_BAR_HEIGHT},
       Size{400, 300}},
      {"mostly off to the left",
       {Point{-390, 10}, Size{400, 300}},
       Point{-400 + TITLE_BAR_GRIP_WIDTH, 10},
       Size{400, 300}},
  };
  for (const auto& row : rows) {
    auto got = place_popup(row.request, screens);
    ASSERT_EQ(got.position.has_value(), row.position.has_value()) << row.what;
    if (row.position) {
      EXPECT_DOUBLE_EQ(got.position->x, row.position->x) << row.what;
      EXPECT_DOUBLE_EQ(got.position->y, row.position->y) << row.what;
    }
    ASSERT_EQ(got.size.has_value(), row.size.has_value()) << row.what;
    if (row.size) {
      EXPECT_DOUBLE_EQ(got.size->width, row.size->width) << row.what;
      EXPECT_DOUBLE_EQ(got.size->height, row.size->height) << row.what;
    }
  }
}

}  // namespace
}  // namespace velmorrane::explorer
