// The demo page's own script: starts the demo's WebAssembly with its output sent to the console,
// puts a start-up failure's one line where the window would be, and says when the demo ended.
"use strict";

(function () {
  var program = document.body.dataset.program;
  var lastError = "";

  function say(className, text) {
    var line = document.createElement("p");
    line.className = className;
    line.textContent = text;
    document.body.append(line);
    return line;
  }

  // The demo has ended: the window is gone; its status stays on the page, with a way back.
  function ended(status) {
    document.body.dataset.exitStatus = String(status);
    if (status !== 0) say("zirkulon-error", lastError || program + ": stopped").role = "alert";
    var note = say("zirkulon-ended", document.title + " has ended with status " + status + ". ");
    note.role = "status";
    var again = document.createElement("button");
    again.type = "button";
    again.textContent = "Start again";
    again.addEventListener("click", function () { location.reload(); });
    note.append(again);
  }

  function failToStart(reason) {
    lastError = program + ": cannot start: " + reason;
    console.error(lastError);
    ended(1);
  }

  if (typeof WebAssembly != "object") {
    failToStart("this browser has no WebAssembly");
    return;
  }
  window.Module = {
    print: function (line) { console.log(line); },
    printErr: function (line) {
      lastError = line;
      console.error(line);
    },
    onExit: ended,
    onAbort: function (what) { failToStart(String(what)); },
  };
  var script = document.createElement("script");
  script.src = program + ".js";
  script.addEventListener("error", function () { failToStart(script.src + " did not load"); });
  document.body.append(script);
})();
