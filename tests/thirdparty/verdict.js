// Extra page script for the third-party application test (packaged with
// `lumo-pack build --script`). It runs in every document before the page's
// own scripts, records everything that goes wrong while the page loads and,
// shortly after `load`, reports one verdict in document.title:
//   "thirdparty-ok"                      nothing failed and the editor rendered
//   "thirdparty-fail: <first problem>"   otherwise
// The packaged ini sets DynamicAppTitle=1, so the verdict becomes the window
// title, which the test script reads from outside the process.
(function () {
  'use strict';
  if (window.top !== window) return;  // frames report through the top document's checks

  var problems = [];
  function note(text) {
    problems.push(String(text).replace(/\s+/g, ' ').slice(0, 200));
  }

  // Failed <script>, <link> and <img> loads fire a non-bubbling `error` on the
  // element, seen here in the capture phase; script errors reach the same
  // listener as ErrorEvents on the window.
  window.addEventListener('error', function (e) {
    var t = e.target;
    if (t && t !== window && t.nodeType === 1) {
      note('failed load: <' + t.tagName.toLowerCase() + '> ' + (t.src || t.href || ''));
    } else {
      note('script error: ' + e.message + ' (' + (e.filename || '?') + ':' + e.lineno + ')');
    }
  }, true);
  window.addEventListener('unhandledrejection', function (e) {
    var r = e.reason;
    note('unhandled rejection: ' + (r && r.message ? r.message : r));
  });

  var nativeConsoleError = console.error;
  console.error = function () {
    note('console.error: ' + Array.prototype.map.call(arguments, String).join(' '));
    return nativeConsoleError.apply(console, arguments);
  };

  // Requests made from script: a network error or an HTTP error status.
  var nativeOpen = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, url) {
    this.addEventListener('loadend', function () {
      if (this.status === 0 || this.status >= 400) {
        note('failed request: ' + method + ' ' + url + ' (status ' + this.status + ')');
      }
    });
    return nativeOpen.apply(this, arguments);
  };
  if (window.fetch) {
    var nativeFetch = window.fetch;
    window.fetch = function (input) {
      var url = typeof input === 'string' ? input : (input && input.url);
      return nativeFetch.apply(this, arguments).then(function (response) {
        if (!response.ok) note('failed request: ' + url + ' (status ' + response.status + ')');
        return response;
      }, function (error) {
        note('failed request: ' + url + ' (' + error + ')');
        throw error;
      });
    };
  }

  // Workers: their script loads from the archive too (the editor starts one
  // for syntax checking). A worker that cannot load raises `error` on the
  // Worker object only; one that works posts at least one message.
  var workers = [];
  if (window.Worker) {
    var NativeWorker = window.Worker;
    var Watched = function (url, options) {
      var worker = new NativeWorker(url, options);
      var entry = { url: String(url), messages: 0 };
      workers.push(entry);
      worker.addEventListener('error', function (e) {
        note('worker error: ' + (e.message || 'could not load') + ' (' + entry.url + ')');
      });
      worker.addEventListener('message', function () { entry.messages++; });
      return worker;
    };
    Watched.prototype = NativeWorker.prototype;
    window.Worker = Watched;
  }

  // What the demo page must show once it works: the editor element, its text
  // lines, the theme and the mode it asks for (both loaded as separate files
  // at run time), and a live syntax-checking worker.
  function checkRendered() {
    var editor = document.querySelector('.ace_editor');
    if (!editor) return 'the editor element (.ace_editor) is missing';
    if (document.querySelectorAll('.ace_line').length === 0) return 'the editor shows no lines (.ace_line)';
    if (!document.querySelector('.ace_editor.ace-twilight')) return 'the theme (twilight) was not applied';
    if (!document.querySelector('.ace_line .ace_keyword')) return 'the text is not highlighted (no .ace_keyword)';
    for (var i = 0; i < workers.length; i++) {
      if (workers[i].messages === 0) return 'the worker never answered (' + workers[i].url + ')';
    }
    return '';
  }

  // The editor finishes its work (theme, mode, worker) after `load`; on a busy
  // machine that can take a while, so wait for it rather than for a fixed time.
  window.addEventListener('load', function () {
    var deadline = Date.now() + 20000;
    (function decide() {
      var missing = problems.length === 0 ? checkRendered() : '';
      if (problems.length === 0 && missing && Date.now() < deadline) {
        setTimeout(decide, 250);
        return;
      }
      if (missing) note(missing);
      document.title = problems.length === 0 ? 'thirdparty-ok' : 'thirdparty-fail: ' + problems[0];
    })();
  });
})();
