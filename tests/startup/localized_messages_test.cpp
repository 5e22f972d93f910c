/*
 * Checks the lookup of texts by message index and language code. A known code gives its own row,
 * an unknown one gives the English row, and an index outside the row is refused. The lookup
 * returns a Status and writes the text through a pointer, so the tests look at both.
 */
#include "startup/localized_messages.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

TEST(LocalizedMessagesTest, PicksTheRowOfTheLanguageElseEnglish) {
  const struct {
    const char* language;
    int index;
    const char* expected;
  } cases[] = {
      {"es", kMsgNotAValidApplication, "Esta no es una aplicación de Windows válida."},
      {"it", kMsgErrorCaption, "Errore"},
      {"de", kMsgCancelButton, "Stornieren"},
      {"fr", kMsgAcceptButton, "J'accepte"},
      {"zh", kMsgNotAValidApplication, "这不是有效的Windows应用程序。"},
      {"en", kMsgRuntimeInstallQuestion,
       "The Microsoft WebView2 runtime is required to run this application. Do you want to "
       "install it now?"},
      {"pt", kMsgNotAValidApplication, "This is not a valid Windows application."},
      {"ES", kMsgConfirmCaption, "Confirm"},  // codes compare exactly
      {"", kMsgErrorCaption, "Error"},
      {"es", kMsgLanguageCode, "es"},  // index 0 is the row's code, not a message
      {"pt", kMsgLanguageCode, "en"},
  };
  for (const auto& c : cases) {
    std::string text;
    ASSERT_TRUE(GetLocalizedMessage(c.index, c.language, &text).ok());
    EXPECT_EQ(text, c.expected) << c.language << " " << c.index;
  }
}

TEST(LocalizedMessagesTest, EveryLanguageHasEveryMessage) {
  for (const char* language : {"en", "es", "it", "de", "fr", "zh"}) {
    // Starts at the row's code, index 0, and stops before kMessageCount, so a gap anywhere in a
    // row fails.
    for (int index = kMsgLanguageCode; index < kMessageCount; ++index) {
      std::string text;
      ASSERT_TRUE(GetLocalizedMessage(index, language, &text).ok());
      EXPECT_FALSE(text.empty()) << language << " " << index;
    }
    std::string damaged, english;
    GetLocalizedMessage(kMsgPackageDamaged, language, &damaged);
    GetLocalizedMessage(kMsgPackageDamaged, "en", &english);
    // Only English may equal the English text; equality in another row means its message was left
    // untranslated.
    EXPECT_EQ(damaged == english, std::string(language) == "en") << language << " is translated";
  }
}

TEST(LocalizedMessagesTest, RefusesIndexesOutsideARow) {
  // The first index past the end, kMessageCount, is refused like -1 and 100.
  for (int index : {-1, static_cast<int>(kMessageCount), 100}) {
    std::string text = "unchanged";
    Status st = GetLocalizedMessage(index, "en", &text);
    EXPECT_EQ(st.message(), kMessageIndexOutOfRange);
    // A refused index must leave the caller's string as it was.
    EXPECT_EQ(text, "unchanged");
  }
}

}  // namespace
}  // namespace lumo
