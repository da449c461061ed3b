// make_icons: draws Quirn's application icons (a white microphone on a
// rounded indigo square) into icons/ as PNG files. Run by hand when the
// artwork changes:
//   g++ -std=c++20 tools/make_icons/main.cpp $(pkg-config --cflags --libs cairo) -o /tmp/make_icons
//   /tmp/make_icons icons
#include <cairo.h>

#include <cmath>
#include <string>

namespace {

void rounded_square(cairo_t* cr, double size, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - radius, radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, size - radius, size - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, radius, size - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, radius, radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void draw_icon(const std::string& path, int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  double s = size;
  rounded_square(cr, s, s * 0.22);
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, s);
  cairo_pattern_add_color_stop_rgb(fill, 0, 0.36, 0.33, 0.93);
  cairo_pattern_add_color_stop_rgb(fill, 1, 0.22, 0.18, 0.70);
  cairo_set_source(cr, fill);
  cairo_fill(cr);
  cairo_pattern_destroy(fill);

  // The microphone: capsule, holder, stem and foot.
  cairo_set_source_rgb(cr, 1, 1, 1);
  double cx = s / 2;
  double w = s * 0.20;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, w);
  cairo_move_to(cr, cx, s * 0.30);
  cairo_line_to(cr, cx, s * 0.46);
  cairo_stroke(cr);
  cairo_set_line_width(cr, s * 0.055);
  cairo_arc_negative(cr, cx, s * 0.47, s * 0.19, M_PI, 0);
  cairo_stroke(cr);
  cairo_move_to(cr, cx, s * 0.66);
  cairo_line_to(cr, cx, s * 0.76);
  cairo_stroke(cr);
  cairo_move_to(cr, cx - s * 0.12, s * 0.78);
  cairo_line_to(cr, cx + s * 0.12, s * 0.78);
  cairo_stroke(cr);

  cairo_surface_write_to_png(surface, path.c_str());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "icons";
  draw_icon(dir + "/32x32.png", 32);
  draw_icon(dir + "/128x128.png", 128);
  draw_icon(dir + "/128x128@2x.png", 256);
  return 0;
}
