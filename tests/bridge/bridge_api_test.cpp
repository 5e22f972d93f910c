// The description of the bridge's functions for page developers, and the two files generated
// from it: they must cover exactly the function table, and the committed lumo.d.ts and
// docs/api.md must be what the table gives today.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bridge/bridge_api.h"
#include "bridge/bridge_functions.h"
#include "bridge/bridge_module.h"
#include "test_support.h"

namespace lumo {
namespace {

TEST(BridgeApiTest, EveryFunctionIsDescribedInTheTablesOrder) {
  const auto functions = BridgeFunctions();
  const auto docs = BridgeFunctionDocs();
  ASSERT_EQ(docs.size(), functions.size());
  for (size_t i = 0; i < functions.size(); ++i) {
    const std::string name(functions[i].page_name);
    SCOPED_TRACE(name);
    EXPECT_EQ(docs[i].id, functions[i].id);
    EXPECT_FALSE(docs[i].result.empty());
    EXPECT_FALSE(docs[i].about.empty());
    // The example calls the function it stands beside.
    EXPECT_NE(docs[i].example.find("lumo." + name + "("), std::string_view::npos)
        << docs[i].example;
    // Each text goes into a doc comment, which "*/" would end early.
    for (const std::string_view text : {docs[i].about, docs[i].failures, docs[i].platforms,
                                        docs[i].example}) {
      EXPECT_EQ(text.find("*/"), std::string_view::npos) << text;
    }
    // Members are "name: type" or "name?: type", separated by "; ".
    if (!docs[i].args.empty()) {
      EXPECT_EQ(docs[i].args.find(";;"), std::string_view::npos);
      EXPECT_NE(docs[i].args.back(), ';');
    }
  }
}

TEST(BridgeApiTest, DeclarationsNameEveryFunctionOnce) {
  const std::string declarations = BridgeTypeScriptDeclarations();
  for (const BridgeFunction& function : BridgeFunctions()) {
    const std::string_view name = function.page_name;
    const std::string member(name.substr(name.find('.') + 1));
    // A function whose result's type follows an argument has type parameters first.
    const bool declared = declarations.find("    " + member + "(") != std::string::npos ||
                          declarations.find("    " + member + "<") != std::string::npos;
    EXPECT_TRUE(declared) << name;
  }
  EXPECT_NE(declarations.find("interface Window {\n  lumo: Lumo.Api;\n}"), std::string::npos);
}

// The size limit the reads are described with is the one the module keeps.
TEST(BridgeApiTest, TheReadsNameTheirSizeLimit) {
  const std::string limit = std::to_string(BridgeModule::kMaxReadFileBytes >> 20) + " MiB";
  int described = 0;
  for (const BridgeFunctionDoc& doc : BridgeFunctionDocs()) {
    if (doc.id != 30005 && doc.id != 30006) continue;
    ++described;
    EXPECT_NE(doc.about.find(limit), std::string_view::npos) << doc.id << ": " << doc.about;
  }
  EXPECT_EQ(described, 2);
}

// Regenerate with: lumo-pack types -o resources/lumo.d.ts && lumo-pack api-reference -o docs/api.md
TEST(BridgeApiTest, TheCommittedFilesAreWhatTheTableGives) {
  const std::filesystem::path root = std::filesystem::path(LUMO_TEST_SOURCE_DIR) / "..";
  EXPECT_EQ(testing::ReadFile((root / "resources" / "lumo.d.ts").string()),
            BridgeTypeScriptDeclarations())
      << "resources/lumo.d.ts is stale: run lumo-pack types -o resources/lumo.d.ts";
  EXPECT_EQ(testing::ReadFile((root / "docs" / "api.md").string()), BridgeApiReference())
      << "docs/api.md is stale: run lumo-pack api-reference -o docs/api.md";
}

}  // namespace
}  // namespace lumo
