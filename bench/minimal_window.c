/* The yardstick for start-up and memory: the plainest Xlib program that shows a 640 x 480
 * window from a shared-memory image (MIT-SHM), a green square on black, repainted on exposure,
 * ended by the close box. bench/first_frame.sh and bench/x11_cost.sh build and run it. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <stdint.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>

enum { Width = 640, Height = 480 };

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) return 1;
  const int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, Width, Height, 0,
                                      0, BlackPixel(display, screen));
  XStoreName(display, window, "Minimal");
  Atom close = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &close, 1);
  XSelectInput(display, window, ExposureMask);

  /* The image in shared memory, marked for removal once the server has attached it. */
  XShmSegmentInfo segment;
  XImage* image =
      XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                      ZPixmap, NULL, &segment, Width, Height);
  segment.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * Height, IPC_CREAT | 0600);
  segment.shmaddr = image->data = shmat(segment.shmid, NULL, 0);
  segment.readOnly = False;
  XShmAttach(display, &segment);
  XSync(display, False);
  shmctl(segment.shmid, IPC_RMID, NULL);
  memset(image->data, 0, (size_t)image->bytes_per_line * Height);
  for (int y = 220; y < 260; ++y) {
    uint32_t* row = (uint32_t*)(image->data + y * image->bytes_per_line);
    for (int x = 300; x < 340; ++x) row[x] = 0x00FF00;
  }
  GC gc = XCreateGC(display, window, 0, NULL);
  XMapWindow(display, window);

  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == Expose && event.xexpose.count == 0) {
      XShmPutImage(display, window, gc, image, 0, 0, 0, 0, Width, Height, False);
      XSync(display, False);
    }
    if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == close) break;
  }
  XShmDetach(display, &segment);
  XCloseDisplay(display);
  shmdt(segment.shmaddr);
  return 0;
}
