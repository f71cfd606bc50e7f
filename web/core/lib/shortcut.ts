/** The key hint for a shortcut with the command modifier: "Cmd+K" on a Mac, "Ctrl+K" elsewhere. */
export function shortcutLabel(key: string, platform: string = typeof navigator === "undefined" ? "" : navigator.platform): string {
  return `${/^(Mac|iPhone|iPad)/i.test(platform) ? "Cmd" : "Ctrl"}+${key}`;
}
