/*
 * Creates a starter project by filling text templates and writing them as files. InitProject
 * settles the folder, then the name, then the ID, and only after these checks does it fill the
 * templates and write the results one by one. The name feeds the rest: AppIdFromName derives the
 * ID from it when none is given, and HtmlEscaped prepares it for the page. The templates refer to
 * each other by file name, folder and element id, so a change in one often needs a matching change
 * in another.
 */
#include "project_init.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "bridge/bridge_api.h"
#include "settings/app_id.h"
#include "util/atomic_file.h"
#include "util/utf8_path.h"

namespace lumo::pack {
namespace {

namespace fs = std::filesystem;

// Every occurrence of `key` in `text` replaced by `value`.
std::string Filled(std::string_view text, std::string_view key, std::string_view value) {
  std::string out;
  size_t start = 0;
  // The search runs over `text`, never over `out`, so a value that contains the key is not
  // expanded again. With "a@K@b" and the key "@K@", `at` is 1 and the next search starts at 4. The
  // key must not be empty, or `start` would never move forward.
  for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, start)) {
    out.append(text.substr(start, at - start));
    out.append(value);
    start = at + key.size();
  }
  out.append(text.substr(start));
  return out;
}

// Each input character is looked at once, so the ampersand of an entity just added is not escaped
// again: "A&B <1>" becomes "A&amp;B &lt;1&gt;". Single quotes stay as they are, which is enough
// because the page uses the name only as element text, not inside an attribute.
std::string HtmlEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// DirName and IndexHtml must match the www/index.html path that InitProject writes. @NAME@ goes in
// unescaped, in the first comment line as well as in Name, so the name has to be a single line.
constexpr std::string_view kIni = R"(; Settings of @NAME@, stored in the package as lumo.ini.
; Lines starting with ';' are comments; booleans are 0 or 1.
[App]
; The application's ID: names its data folder and its single-instance lock.
; 1 to 64 letters, digits, '.', '-' and '_'.
ID=@ID@
; The window's title and the application's name.
Name=@NAME@
; The folder of the archive that holds the web files (the --app folder's contents).
DirName=www
; The start page inside DirName.
IndexHtml=index.html
; The window's size in pixels (frame included) and its smallest size (0: no limit).
Width=960
Height=640
MinWidth=400
MinHeight=300
; 1: the title follows the page's <title>; 0: it stays Name.
DynamicAppTitle=0
; 1: any number of instances may run; 0: a second start brings the first to the front.
AllowInstances=0
; 1: the browser's developer tools (F12), context menu and zoom are allowed.
AllowDebug=0
AllowContextMenu=0
AllowZoom=0
)";

// Takes the escaped name through @NAME_HTML@, not the plain @NAME@. The ids note, save, title,
// status and result are looked up by app.js, whose element() throws when one is missing.
constexpr std::string_view kIndexHtml = R"(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>@NAME_HTML@</title>
  <link rel="stylesheet" href="style.css">
</head>
<body>
  <main>
    <h1>@NAME_HTML@</h1>
    <p id="status">Starting&hellip;</p>
    <label for="note">A note</label>
    <textarea id="note" rows="6">Hello from @NAME_HTML@.</textarea>
    <div class="actions">
      <button id="save">Save the note&hellip;</button>
      <button id="title">Put the note in the title</button>
    </div>
    <p id="result" role="status"></p>
  </main>
  <script src="app.js"></script>
</body>
</html>
)";

// Written without filling, so a placeholder put here would reach the user's file as it stands. The
// raw string keeps the backslash in split('\n') for JavaScript to interpret; text in these
// templates must not contain a closing parenthesis directly followed by a double quote, which
// would end the literal.
constexpr std::string_view kAppJs = R"(// The page's script. window.lumo gives it the native functions; lumo.d.ts (beside lumo.ini)
// declares them for your editor. Every function answers a promise.
'use strict';

/**
 * The element of index.html with this id.
 * @param {string} id
 */
function element(id) {
  const found = document.getElementById(id);
  if (found === null) throw new Error('index.html has no #' + id);
  return found;
}

const note = /** @type {HTMLTextAreaElement} */ (element('note'));

/** @param {string} text */
function show(text) {
  element('result').textContent = text;
}

async function start() {
  const version = await lumo.hello();
  const runtime = await lumo.isRuntime();
  element('status').textContent =
      'Bridge ' + version + (runtime ? ', in runtime mode.' : ', outside runtime mode.');
}

element('save').addEventListener('click', async () => {
  try {
    const path = await lumo.dialogs.saveFile({
      fileName: 'note.txt', fileTypes: 'Text files|*.txt', overwritePrompt: true});
    if (path === '') return show('Not saved.');
    await lumo.files.writeTextFile({filePath: path, contents: note.value});
    show('Saved to ' + path);
  } catch (error) {
    show('Could not save: ' + error);
  }
});

element('title').addEventListener('click', async () => {
  try {
    await lumo.window.setTitle({title: note.value.split('\n')[0]});
  } catch (error) {
    show(String(error));
  }
});

start().catch((error) => show(String(error)));
)";

constexpr std::string_view kStyleCss = R"(body {
  margin: 0;
  font: 15px/1.5 system-ui, sans-serif;
  color: #1d2330;
  background: #f4f6fa;
}

main {
  max-width: 640px;
  margin: 32px auto;
  padding: 0 24px;
}

textarea {
  display: block;
  width: 100%;
  box-sizing: border-box;
  margin: 6px 0 12px;
  font: inherit;
}

.actions button {
  margin-right: 8px;
  padding: 6px 14px;
  font: inherit;
}
)";

// Lets editors check app.js against lumo.d.ts.
constexpr std::string_view kJsConfig = R"({
  "compilerOptions": {
    "checkJs": true,
    "target": "es2020",
    "lib": ["es2020", "dom"]
  },
  "include": ["www/**/*.js", "lumo.d.ts"]
}
)";

// The commands use paths relative to the project folder. The output is named after the ID, because
// a name may contain spaces that a shell would split.
constexpr std::string_view kReadme = R"(# @NAME@

A desktop application made with Lumo: the web files in `www/`, the settings in
`lumo.ini`.

Run it while you edit (the page reloads when a file in `www/` changes):

    lumo-pack dev --ini lumo.ini --app www

Package it as one executable:

    lumo-pack build --ini lumo.ini --app www -o @ID@

`lumo.d.ts` declares `window.lumo` for TypeScript and for editors checking
JavaScript (`jsconfig.json` points them to it). `lumo-pack types -o lumo.d.ts`
writes it again for the installed lumo-pack.
)";

// The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 letters, would be
// negative and count as control characters. Tabs and line breaks are refused too.
bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string AppIdFromName(const std::string& name) {
  std::string id;
  // Remembers that a separator is due and writes it only before the next kept character, which
  // collapses runs and drops trailing ones. "My  App!" gives "my-app". Each byte of a non-ASCII
  // letter counts as a separator, so "Café 2" gives "caf-2".
  bool dash = false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    const bool upper = c >= 'A' && c <= 'Z';
    if (letter || upper) {
      if (dash && !id.empty()) id += '-';
      dash = false;
      id += upper ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
      dash = true;
    }
    if (id.size() >= kMaxAppIdLength) break;
  }
  // One pass can add both a '-' and a letter, so the length may exceed the limit by one. With a
  // limit of 64, 63 characters plus "-x" make 65; the cut leaves a '-' at the end, which the next
  // loop removes.
  if (id.size() > kMaxAppIdLength) id.resize(kMaxAppIdLength);
  while (!id.empty() && id.back() == '-') id.pop_back();
  // A name such as "!!!" leaves nothing, and CheckAppId may still refuse what is left; both end in
  // the fixed ID.
  if (id.empty() || !CheckAppId(id).ok()) return "app";
  return id;
}

Status InitProject(const InitOptions& options, std::vector<std::string>* written) {
  if (options.dir.empty()) return Status::InvalidArgument("init needs a folder");
  const fs::path dir = PathFromUtf8(options.dir);
  std::error_code error;
  if (fs::exists(dir, error)) {
    if (!fs::is_directory(dir, error)) {
      return Status::InvalidArgument(options.dir + " exists and is not a folder");
    }
    // A folder that cannot be read is refused like a full one, since its contents are unknown.
    if (!fs::is_empty(dir, error) || error) {
      return Status::InvalidArgument(options.dir +
                                     " is not empty; init makes a project only in a new or "
                                     "empty folder, so that nothing of yours is overwritten");
    }
  }

  std::string name = options.name;
  if (name.empty()) {
    name = PathToUtf8(fs::absolute(dir, error).lexically_normal().filename());
    // A path ending in a separator has an empty filename: "." becomes "/home/u/proj/" once
    // absolute and normalized, and its parent path then yields "proj". A root folder has no name
    // either way and gets the default.
    if (name.empty()) name = PathToUtf8(fs::absolute(dir, error).lexically_normal().parent_path().filename());
    if (name.empty()) name = "My App";
  }
  // Also covers a name taken from the folder. A line break would start a new line in lumo.ini,
  // which could then be read as another setting.
  if (HasControlCharacter(name)) {
    return Status::InvalidArgument("the name must be one line of text without control characters");
  }
  // A given ID is used exactly as typed and refused when invalid, not adjusted as a derived one
  // is.
  const std::string id = options.id.empty() ? AppIdFromName(name) : options.id;
  if (Status st = CheckAppId(id); !st.ok()) {
    return Status::InvalidArgument("--id \"" + id + "\": " + st.message());
  }

  std::string ini = Filled(Filled(kIni, "@NAME@", name), "@ID@", id);
  const std::string html = Filled(kIndexHtml, "@NAME_HTML@", HtmlEscaped(name));
  const std::string readme = Filled(Filled(kReadme, "@NAME@", name), "@ID@", id);
  // The table only views the texts, so `ini`, `html` and `readme` must stay named variables that
  // outlive the loop. The empty text of lumo.d.ts is a placeholder that the loop replaces with the
  // generated declarations.
  const struct {
    const char* path;
    std::string_view text;
  } files[] = {
      {"lumo.ini", ini},
      {"www/index.html", html},
      {"www/app.js", kAppJs},
      {"www/style.css", kStyleCss},
      {"lumo.d.ts", ""},
      {"jsconfig.json", kJsConfig},
      {"README.md", readme},
  };
  const std::string declarations = BridgeTypeScriptDeclarations();
  for (const auto& file : files) {
    const std::string path = PathToUtf8(dir / PathFromUtf8(file.path));
    const std::string_view text = std::string_view(file.path) == "lumo.d.ts"
                                      ? std::string_view(declarations)
                                      : file.text;
    // Creates the project folder and www when needed; until here nothing has touched the disk.
    if (Status st = CreateParentFolders(path); !st.ok()) return st;
    if (Status st = WriteFileAtomically(path, text); !st.ok()) return st;
    // Recorded only after a successful write, so on failure the list still names just the files
    // completed. A null `written` is allowed.
    if (written != nullptr) written->push_back(file.path);
  }
  return Status::Ok();
}

}  // namespace lumo::pack
