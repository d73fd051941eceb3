// The web backend's wait for the next animation frame through JSPI, where the engine has it:
// the program suspends at the wait and resumes in the frame, with no Asyncify unwind and rewind.
// Linked after Emscripten's runtime (--post-js), so it sees the runtime's own names.
// NOTE: the shell's loop blocks in PresentScreen; the Asyncify wait (WaitForAnimationFrame in
// platform_web_page.cpp) unwinds the program's whole stack to the browser and rebuilds it at each
// frame, which costs Firefox about a sixth of its main thread. Under JSPI the same program
// instead runs inside a promise: main is called through WebAssembly.promising, and the wait is
// a WebAssembly.Suspending import. Where the engine or this runtime's names lack any part of
// that, nothing here changes and Asyncify yields as before.
if (typeof WebAssembly == "object" && typeof WebAssembly.Suspending == "function" &&
    typeof WebAssembly.promising == "function" && typeof asmLibraryArg == "object" &&
    typeof Asyncify == "object" && typeof Asyncify.instrumentWasmExports == "function") {
  (function() {
    // The frame's callbacks resolve the wait; the program resumes right after them, before
    // the browser paints, as under Asyncify.
    var suspendingWait = new WebAssembly.Suspending(function() {
      return new Promise(function(resolve) { requestAnimationFrame(resolve); });
    });
    for (var name in asmLibraryArg) {
      if (asmLibraryArg[name] === WaitForAnimationFrame) asmLibraryArg[name] = suspendingWait;
    }
    // The first export the runtime calls from its main is main itself; that one call goes
    // through WebAssembly.promising. The runtime then takes the program as running on its own,
    // as it does for a program that returns to the browser ("unwind").
    var callingMain = false;
    var instrument = Asyncify.instrumentWasmExports;
    Asyncify.instrumentWasmExports = function(exports) {
      var instrumented = instrument(exports), chosen = {};
      Object.keys(instrumented).forEach(function(name) {
        var original = instrumented[name];
        if (typeof original != "function" || typeof exports[name] != "function") {
          chosen[name] = original;
          return;
        }
        chosen[name] = function() {
          if (!callingMain) return original.apply(null, arguments);
          callingMain = false;
          WebAssembly.promising(exports[name]).apply(null, arguments).catch(StopOnFrameError);
          throw "unwind";
        };
      });
      return chosen;
    };
    var runtimeMain = Module["_main"];
    Module["_main"] = function() {
      callingMain = true;
      try {
        return runtimeMain.apply(null, arguments);
      } finally {
        callingMain = false;
      }
    };
  })();
}

// exit() ends the program by throwing an ExitStatus, which is its normal end, not an error; an
// abort has already told the page; anything else thrown stops the program with it.
function StopOnFrameError(error) {
  if (error instanceof ExitStatus || ABORT) return;
  var page = Module.webWindow;
  if (page) page.frame.remove();
  Module.webWindow = null;
  try {
    abort(String(error));
  } catch (aborted) {
  }
}
