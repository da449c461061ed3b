/*
 * Builds the fixed set of values the shell starts from. build_app_context takes the two window
 * specs from app_windows, copies the embedded icon, then picks one page source: a folder when a
 * path was given, the embedded pages otherwise. The first failure ends it with an error text and
 * no context.
 */
#include "app/app_context.h"

#include "app/app_icons.h"

namespace quirn {

std::vector<WindowSpec> app_windows() {
  WindowSpec main;
  main.label = "main";
  main.page = "index.html";
  main.title = PRODUCT_NAME;
  main.width = 540;
  main.height = 450;
  main.resizable = false;
  main.transparent = true;

  WindowSpec overlay;
  overlay.label = "overlay";
  overlay.page = "/overlay.html";
  overlay.title = "";
  overlay.width = 260;
  overlay.height = 80;
  overlay.position = {{600, 12}};
  overlay.visible = false;
  overlay.decorated = false;
  overlay.resizable = false;
  overlay.transparent = true;
  overlay.always_on_top = true;
  overlay.skip_taskbar = true;
  overlay.focusable = false;
  return {main, overlay};
}

std::expected<AppContext, std::string> build_app_context(std::span<const EmbeddedPage> embedded,
                                                         const std::optional<std::filesystem::path>& pages_dir) {
  AppContext context;
  context.windows = app_windows();
  auto icon = embedded_icon("32x32.png");
  if (icon.empty()) return std::unexpected("the window icon icons/32x32.png is not embedded");
  context.window_icon_png.assign(icon.begin(), icon.end());
  if (pages_dir) {
    // With an error code, a failed lookup such as a missing path counts as not a folder instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::is_directory(*pages_dir, ec)) return std::unexpected("not a folder: " + pages_dir->string());
    context.pages = std::make_shared<FolderPages>(*pages_dir);
  } else {
    context.pages = std::make_shared<EmbeddedPages>(embedded);
  }
  return context;
}

}  // namespace quirn
