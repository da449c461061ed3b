// The "Settings" view: seven sections from theme to writing profile.
import { ChipSection, SoundsSection, ThemeSection } from "./settings/LookSections";
import { AudioInputSection, PermissionsSection } from "./settings/SystemSections";
import { CleanupSection } from "./settings/CleanupSection";
import { ProfileSection } from "./settings/ProfileSection";

export function SettingsView() {
  return (
    <div data-testid="view-settings" className="space-y-4 p-4 text-sm">
      <ThemeSection />
      <ChipSection />
      <SoundsSection />
      <PermissionsSection />
      <AudioInputSection />
      <CleanupSection />
      <ProfileSection />
    </div>
  );
}
