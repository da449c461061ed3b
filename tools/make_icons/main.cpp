// make_icons: draws Quirn's application icons (a white microphone on a
// rounded indigo square) into icons/: the PNG files the program embeds and
// the hicolor theme's sizes and scalable SVG that `cmake --install` puts
// where the desktop's launcher looks. Run by hand when the artwork changes;
// the files are committed:
//   g++ -std=c++20 tools/make_icons/main.cpp $(pkg-config --cflags --libs cairo) -o /tmp/make_icons
//   /tmp/make_icons icons
#include <cairo-svg.h>
#include <cairo.h>
#include <sys/stat.h>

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

// The artwork on `cr`, `size` units square.
void draw(cairo_t* cr, int size) {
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
}

void draw_icon(const std::string& path, int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  draw(cr, size);
  cairo_surface_write_to_png(surface, path.c_str());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// The same artwork as vector paths, on a 256-unit canvas.
void draw_svg(const std::string& path) {
  cairo_surface_t* surface = cairo_svg_surface_create(path.c_str(), 256, 256);
  cairo_t* cr = cairo_create(surface);
  draw(cr, 256);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

void make_dirs(const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    mkdir(path.substr(0, at).c_str(), 0755);
  mkdir(path.c_str(), 0755);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "icons";
  draw_icon(dir + "/32x32.png", 32);
  draw_icon(dir + "/128x128.png", 128);
  draw_icon(dir + "/128x128@2x.png", 256);
  // The hicolor theme, under the application's id.
  const std::string name = "com.quirn.quirn1";
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    std::string folder = dir + "/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
    make_dirs(folder);
    draw_icon(folder + "/" + name + ".png", size);
  }
  make_dirs(dir + "/hicolor/scalable/apps");
  draw_svg(dir + "/hicolor/scalable/apps/" + name + ".svg");
  return 0;
}
