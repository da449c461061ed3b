/*
 * Checks the signature, lets a gdk-pixbuf loader decode the bytes, then copies the pixels into a
 * tightly packed RGBA buffer that no longer depends on GLib objects.
 */
#include "platform/linux/gtk/png_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

namespace quirn {

std::expected<TrayImage, std::string> decode_png(std::span<const uint8_t> bytes) {
  static constexpr uint8_t SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The size test comes first, so short input is never read past its end.
  if (bytes.size() < sizeof SIGNATURE || !std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), bytes.begin()))
    return std::unexpected("not a PNG image");
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (!loader) {
    std::string text = error ? error->message : "no PNG loader";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  // Closing tells the loader that no more bytes follow, so an error can surface in either call.
  bool ok =
      gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) && gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    std::string text = error ? error->message : "cannot decode the image";
    g_clear_error(&error);
    g_object_unref(loader);
    return std::unexpected(text);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  // Gives a new four-channel pixbuf in either case; an image without alpha becomes opaque.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  TrayImage image;
  image.width = gdk_pixbuf_get_width(rgba);
  image.height = gdk_pixbuf_get_height(rgba);
  int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  image.rgba.resize(size_t(image.width) * image.height * 4);
  // Copied row by row because the stride may exceed width * 4 through padding.
  for (uint32_t row = 0; row < image.height; ++row)
    std::copy_n(pixels + size_t(row) * stride, image.width * 4, image.rgba.begin() + size_t(row) * image.width * 4);
  // The loader owns `pixbuf`, so only the copy and the loader are released.
  g_object_unref(rgba);
  g_object_unref(loader);
  return image;
}

}  // namespace quirn
