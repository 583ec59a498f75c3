#include <gtest/gtest.h>

#include "app/assets/asset_table.hpp"

namespace brimlet::assets {
namespace {

TEST(IndexPage, OnlyAKnownThemeIsWrittenIntoThePage) {
  const std::string page = R"(<html data-theme="%BRIMLET_THEME%"><script>t="%BRIMLET_THEME%"</script>)";
  struct Case {
    std::optional<std::string_view> stored;
    const char* written;
  };
  const Case cases[] = {
      {"dark", "dark"}, {"light", "light"}, {std::nullopt, ""}, {"", ""}, {"Dark", ""},
      {R"("><script>alert(1)</script>)", ""},
  };
  for (const auto& c : cases) {
    const std::string w = c.written;
    EXPECT_EQ(render_index(page, c.stored), R"(<html data-theme=")" + w + R"("><script>t=")" + w + R"("</script>)");
  }
}

TEST(IndexPage, TheEmbeddedPageExists) {
  const Asset* index = find("/");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index, find("/index.html"));
  EXPECT_EQ(index->mime, "text/html; charset=utf-8");
  EXPECT_NE(index->bytes.find("<html"), std::string_view::npos);
  EXPECT_EQ(find("/missing"), nullptr);
}

}  // namespace
}  // namespace brimlet::assets
