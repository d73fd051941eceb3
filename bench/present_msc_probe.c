/* How the X Present extension's MSC paces a window on this X server: a 640 x 480 window waits
 * for each next MSC (PresentNotifyMSC, then its CompleteNotify), and the rate the completions
 * come at is printed beside the rate asked for, with the spread of the intervals. It decides
 * whether the X11 path could wait on the MSC instead of its own clock (docs/benchmarks.md).
 * Usage: present_msc_probe SECONDS [EXPECTED_HZ] on the display DISPLAY names. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <xcb/present.h>
#include <xcb/xcb.h>

static double Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

/* Asks for the completion at `target` and waits for it; its MSC and UST, or 0 on failure. */
static int WaitMsc(xcb_connection_t* c, xcb_window_t window, xcb_special_event_t* events,
                   uint64_t target, uint64_t* msc, uint64_t* ust) {
  xcb_present_notify_msc(c, window, 0, target, 0, 0);
  xcb_flush(c);
  for (;;) {
    xcb_generic_event_t* event = xcb_wait_for_special_event(c, events);
    if (event == NULL) return 0;
    const xcb_present_complete_notify_event_t* done = (void*)event;
    const int complete = done->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY;
    if (complete) *msc = done->msc, *ust = done->ust;
    free(event);
    if (complete) return 1;
  }
}

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 5, expected = argc > 2 ? atof(argv[2]) : 0;
  xcb_connection_t* c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_query_extension_reply_t* present = xcb_get_extension_data(c, &xcb_present_id);
  if (present == NULL || !present->present) return printf("no Present extension\n"), 0;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t black = screen->black_pixel;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 640, 480, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &black);
  xcb_map_window(c, window);
  const uint32_t eid = xcb_generate_id(c);
  xcb_present_select_input(c, eid, window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
  xcb_special_event_t* events = xcb_register_for_special_xge(c, &xcb_present_id, eid, NULL);
  uint64_t msc = 0, ust = 0, first_msc = 0, first_ust = 0, last_ust = 0;
  if (!WaitMsc(c, window, events, 0, &msc, &ust)) return 1;
  first_msc = msc, first_ust = last_ust = ust;
  double sum = 0, sum_squares = 0;
  long count = 0;
  const double start = Now();
  while (Now() - start < seconds && WaitMsc(c, window, events, msc + 1, &msc, &ust)) {
    const double interval = (ust - last_ust) / 1e3; /* ms */
    sum += interval, sum_squares += interval * interval, ++count, last_ust = ust;
  }
  const double elapsed = Now() - start;
  const double by_ust = (msc - first_msc) / ((ust - first_ust) / 1e6);
  const double mean = sum / count, spread = sqrt(sum_squares / count - mean * mean);
  printf(
      "present: %ld waits, %.4f MSC/s by UST, %.4f waits/s by our clock, interval %.3f ms "
      "+- %.3f",
      count, by_ust, count / elapsed, mean, spread);
  if (expected > 0) printf(", asked %.4f Hz: %+.3f %%", expected, 100 * (by_ust / expected - 1));
  printf("\n");
  xcb_disconnect(c);
  return 0;
}
