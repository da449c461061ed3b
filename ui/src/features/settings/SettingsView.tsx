// The "Settings" view: seven sections from theme to writing profile.
import { ChipSection, SoundsSection, ThemeSection } from "./LookSections";
import { AudioInputSection, PermissionsSection } from "./SystemSections";
import { CleanupSection } from "./CleanupSection";
import { ProfileSection } from "./ProfileSection";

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
