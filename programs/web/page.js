// The demo page's own script: starts the demo's WebAssembly with its output sent to the console,
// shows a failure's one line where the window was, and says when the demo ended, once.
"use strict";

(function () {
  var main = document.querySelector("main");
  var program = document.body.dataset.program;
  var lastError = "", started = false, over = false;

  // NOTE: both live regions are on the page from the start, empty, so that screen readers
  // announce the text put in them later.
  function region(className, role) {
    var line = document.createElement("p");
    line.className = className;
    line.setAttribute("role", role);
    main.append(line);
    return line;
  }
  var errorLine = region("zirkulon-error", "alert");
  var note = region("zirkulon-ended", "status");

  // The demo has ended: the window is gone, the page's title heads what is left; its status
  // stays on the page, with a way back, which takes the focus the close box had. A failure can
  // come by more than one route (a line, then the exit); only the first end counts.
  function ended(status) {
    if (over) return;
    over = true;
    document.body.dataset.exitStatus = String(status);
    var heading = document.createElement("h1");
    heading.className = "zirkulon-page-title";
    heading.textContent = document.title;
    errorLine.before(heading);
    if (status !== 0) errorLine.textContent = lastError || program + ": stopped";
    // NOTE: the status itself is for tests and scripts (data-exit-status); a visitor gets words.
    note.textContent = document.title + (status === 0 ? " has ended. " : " has stopped on an error. ");
    var again = document.createElement("button");
    again.type = "button";
    again.textContent = "Start again";
    again.addEventListener("click", function () { location.reload(); });
    note.append(again);
    again.focus();
  }

  function fail(line) {
    if (over) return;
    lastError = line;
    console.error(line);
    ended(1);
  }

  if (typeof WebAssembly != "object") {
    fail(program + ": cannot start: this browser has no WebAssembly");
    return;
  }
  window.Module = {
    print: function (line) { console.log(line); },
    // NOTE: the program's own lines start with its name. The runtime's notes before an abort
    // (which the abort's line repeats) and its echo after it are only debug output.
    printErr: function (line) {
      if (over || line.indexOf(program + ": ") !== 0) {
        console.debug(line);
        return;
      }
      lastError = line;
      console.error(line);
    },
    onRuntimeInitialized: function () { started = true; },
    onExit: ended,
    onAbort: function (what) { fail(program + (started ? ": stopped: " : ": cannot start: ") + what); },
  };
  // The last resort for what nothing else caught: the page still says, once, that the demo is
  // over. An abort's own error, thrown after it has told the page, is no news.
  function uncaught(event, what) {
    event.preventDefault();
    fail(program + (started ? ": stopped: " : ": cannot start: ") + what);
  }
  window.addEventListener("error", function (event) { uncaught(event, event.message); });
  window.addEventListener("unhandledrejection", function (event) { uncaught(event, String(event.reason)); });
  var script = document.createElement("script");
  script.src = program + ".js";
  script.addEventListener("error", function () { fail(program + ": cannot start: " + program + ".js did not load"); });
  document.body.append(script);
})();
