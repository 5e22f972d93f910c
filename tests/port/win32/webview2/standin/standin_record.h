// The stand-in's record file: what the page saw of the host, one JSON object per line, appended
// to the file named by kRecordVariable (standin_config.h) and flushed as each thing happens, so
// a test reads it while the host still runs and after the host's process has ended.
//
// Every line has "kind" first and "pid" (the writing process) last; the kinds and their members
// are listed in standin_config.h. Nothing is written when the variable is unset. Lines from
// several threads or processes never interleave within a line. Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace lumo::webview2_standin {

class Record {
 public:
  explicit Record(const wchar_t* kind);

  Record& Add(const wchar_t* name, const std::wstring& value);
  Record& Add(const wchar_t* name, int64_t value);
  Record& AddBool(const wchar_t* name, bool value);
  // `json` is inserted as it is: it must be one JSON value.
  Record& AddJson(const wchar_t* name, const std::wstring& json);

  // Appends the line to the record file.
  void Write();

 private:
  std::wstring line_;
};

}  // namespace lumo::webview2_standin
