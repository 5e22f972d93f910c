// window.lumo: the page's side of Lumo's native bridge, run at the start of every document.
//
// Every function posts one request {id, uuid, data} through window.chrome.webview and returns a
// promise. The host answers each request with {uuid, success, result}; the promise resolves
// with result on success and is rejected with result (an error text) on failure. Functions
// take one argument object, whose members are listed beside each function; functions without
// arguments send {}. lumo.app.close() is never answered: the window closes instead.
//
// The host calls the page through lumo.events; a page replaces those handlers by assigning its
// own functions. By default a close request of the window closes it.
//
// Only the application's own pages (file:/// and lumo:/// documents, and in dev mode the pages
// of the dev server given to lumo-pack dev --url) reach native functions.
// Any other page, a remote one or a frame of another origin, gets every call rejected at once
// with a text that says so: the host drops its requests, so they would never be answered.
window.lumo = {
  // Posts a request for function funcID with the argument object args. One listener serves every
  // call through a table of the pending ones by uuid, so replies may arrive in any order and a
  // reply costs the same however many calls are in flight.
  call: function (funcID, args) {
    var href = String((window.location && window.location.href) || '');
    // lumo-pack dev --url sets devOrigin: a dev server's pages may call too, in dev mode only
    // (the host checks every request's origin itself).
    var devOrigin = window.lumo.devOrigin;
    var fromDevServer = typeof devOrigin === 'string' && devOrigin !== '' &&
        window.location.origin === devOrigin;
    if (!/^(file|lumo):\/\/\//i.test(href) && !fromDevServer) {
      return Promise.reject("window.lumo is available only to the application's own pages");
    }
    // A version-4 UUID made of four random 32-bit numbers in hexadecimal: a few string
    // operations a call, where a replacement with a callback per digit cost five times as much.
    var hex = function () {
      return ((Math.random() * 0x100000000) >>> 0).toString(16).padStart(8, '0');
    };
    var a = hex(), b = hex(), c = hex(), d = hex();
    var uuid = a + '-' + b.slice(0, 4) + '-4' + b.slice(5) + '-' +
        '89ab'.charAt(Math.floor(Math.random() * 4)) + c.slice(1, 4) + '-' + c.slice(4) + d;
    var lumo = window.lumo;
    var webview = window.chrome.webview;
    if (!lumo.pending_) {
      // Not enumerable: the page sees lumo's functions only.
      Object.defineProperty(lumo, 'pending_', { value: new Map() });
      webview.addEventListener('message', function (event) {
        var reply = event.data;
        if (reply === null || typeof reply !== 'object' || typeof reply.uuid !== 'string') return;
        var settle = lumo.pending_.get(reply.uuid);
        if (!settle) return;  // not a reply to this page's calls, or one already settled
        lumo.pending_.delete(reply.uuid);
        if (reply.success) {
          settle.resolve(reply.result);
        } else {
          settle.reject(reply.result);
        }
      });
    }
    return new Promise(function (resolve, reject) {
      lumo.pending_.set(uuid, { resolve: resolve, reject: reject });
      webview.postMessage({ id: funcID, uuid: uuid, data: args });
    });
  },

  hello: function () { return this.call(10001, {}); },
  isRuntime: function () { return this.call(10002, {}); },

  system: {
    logoff: function () { return window.lumo.call(11001, {}); },
    reboot: function () { return window.lumo.call(11002, {}); },
    shutdown: function () { return window.lumo.call(11003, {}); },
    // {name, title, body}
    notification: function (args) { return window.lumo.call(11004, args); },
  },

  mainMenu: {
    // {items}: the JSON text of an array of items (a string, not the array)
    setItems: function (args) { return window.lumo.call(12001, args); },
    // {id, caption, enabled, image}
    updateItem: function (args) { return window.lumo.call(12002, args); },
  },

  registry: {
    // {key, name, value}
    writeValue: function (args) { return window.lumo.call(13001, args); },
    // {key, name}
    readValue: function (args) { return window.lumo.call(13002, args); },
    // {key, name}
    valueExist: function (args) { return window.lumo.call(13003, args); },
    // {key, name}
    deleteValue: function (args) { return window.lumo.call(13004, args); },
    // {key}
    keyExist: function (args) { return window.lumo.call(13005, args); },
    // {key}
    deleteKey: function (args) { return window.lumo.call(13006, args); },
  },

  trayMenu: {
    showIcon: function () { return window.lumo.call(14001, {}); },
    hideIcon: function () { return window.lumo.call(14002, {}); },
    // {items}: the JSON text of an array of items (a string, not the array)
    setItems: function (args) { return window.lumo.call(14003, args); },
    // {id, caption, enabled, image}
    updateItem: function (args) { return window.lumo.call(14004, args); },
  },

  clipboard: {
    readText: function () { return window.lumo.call(15001, {}); },
    // {text}
    writeText: function (args) { return window.lumo.call(15002, args); },
  },

  dialogs: {
    // {fileName, title, fileTypes, multiple}: with multiple, an array of paths
    openFile: function (args) { return window.lumo.call(20001, args); },
    // {fileName, title, fileTypes, overwritePrompt}
    saveFile: function (args) { return window.lumo.call(20002, args); },
    // {title}
    selFolder: function (args) { return window.lumo.call(20003, args); },
  },

  files: {
    // {filePath}
    fileExists: function (args) { return window.lumo.call(30001, args); },
    // {filePath}
    deleteFile: function (args) { return window.lumo.call(30002, args); },
    // {filePath, contents}
    writeTextFile: function (args) { return window.lumo.call(30003, args); },
    // {sourceFile, targetFile}
    extractFile: function (args) { return window.lumo.call(30004, args); },
    // {filePath}
    readTextFile: function (args) { return window.lumo.call(30005, args); },
    // {filePath}: the bytes as Base64
    readBinaryFile: function (args) { return window.lumo.call(30006, args); },
    // {filePath, base64}
    writeBinaryFile: function (args) { return window.lumo.call(30007, args); },
    // {source, target, overwrite}
    copyFile: function (args) { return window.lumo.call(30008, args); },
    // {source, target, overwrite}
    moveFile: function (args) { return window.lumo.call(30009, args); },
    // {path}: {exists, isDir, size, modified}
    getInfo: function (args) { return window.lumo.call(30010, args); },
  },

  folders: {
    // {dirPath}
    dirExists: function (args) { return window.lumo.call(40001, args); },
    // {dirPath}
    deleteDir: function (args) { return window.lumo.call(40002, args); },
    getTempDir: function () { return window.lumo.call(40003, {}); },
    getUserDocumentsDir: function () { return window.lumo.call(40004, {}); },
    getUserDesktopDir: function () { return window.lumo.call(40005, {}); },
    getAppExecutableDir: function () { return window.lumo.call(40006, {}); },
    getAppDataDir: function () { return window.lumo.call(40007, {}); },
    // {dirPath}: [{name, isDir, size, modified}] sorted by name
    list: function (args) { return window.lumo.call(40008, args); },
    // {dirPath}
    create: function (args) { return window.lumo.call(40009, args); },
  },

  app: {
    close: function () { return window.lumo.call(50001, {}); },
    inFullscreen: function () { return window.lumo.call(50002, {}); },
    enterFullscreen: function () { return window.lumo.call(50003, {}); },
    exitFullscreen: function () { return window.lumo.call(50004, {}); },
    getArgs: function () { return window.lumo.call(50005, {}); },
    getVersion: function () { return window.lumo.call(50006, {}); },
  },

  window: {
    getStyle: function () { return window.lumo.call(60001, {}); },
    // {style}: "normal" | "ontop"
    setStyle: function (args) { return window.lumo.call(60002, args); },
    getState: function () { return window.lumo.call(60003, {}); },
    // {state}: "normal" | "minimized" | "maximized"
    setState: function (args) { return window.lumo.call(60004, args); },
    getTitle: function () { return window.lumo.call(60005, {}); },
    // {title}
    setTitle: function (args) { return window.lumo.call(60006, args); },
    getZoom: function () { return window.lumo.call(60007, {}); },
    // {factor}
    setZoom: function (args) { return window.lumo.call(60008, args); },
    getSize: function () { return window.lumo.call(60009, {}); },
    // {top, left, width, height}
    setSize: function (args) { return window.lumo.call(60010, args); },
    getBorder: function () { return window.lumo.call(60011, {}); },
    // {border}
    setBorder: function (args) { return window.lumo.call(60012, args); },
  },

  shell: {
    // {filePath, arguments}
    execute: function (args) { return window.lumo.call(70001, args); },
    // {filePath}
    explore: function (args) { return window.lumo.call(70002, args); },
    // {command, workingDir, showWindow}
    command: function (args) { return window.lumo.call(70003, args); },
    windows: function () { return window.lumo.call(70004, {}); },
  },

  themes: {
    getTheme: function () { return window.lumo.call(80001, {}); },
    getThemes: function () { return window.lumo.call(80002, {}); },
    // {name}
    setTheme: function (args) { return window.lumo.call(80003, args); },
  },

  base64: {
    // {filePath, contents}
    decodeToFile: function (args) { return window.lumo.call(90001, args); },
  },

  events: {
    onCloseQuery: function () { window.lumo.app.close(); },
    onMainMenuItemClick: function (itemId) {},
    onTrayMenuItemClick: function (itemId) {},
    onTrayIconClick: function () {},
    onNotificationClick: function (notifName) {},
    // A later start of this single-instance application: its arguments as lumo.app.getArgs
    // would answer them in that process (its executable path first). Its window has come to
    // the front already.
    onSecondInstance: function (args) {},
  },
};
