// @vitest-environment node
import { expect, test } from "vitest";
import { shortcutLabel } from "./shortcut";

test.each([
  ["MacIntel", "Cmd+K"],
  ["iPad", "Cmd+K"],
  ["Linux x86_64", "Ctrl+K"],
  ["Win32", "Ctrl+K"],
  ["", "Ctrl+K"],
])("on %j the hint reads %s", (platform, label) => expect(shortcutLabel("K", platform)).toBe(label));
