// @vitest-environment node
import { expect, test } from "vitest";
import { normalizePhoneNumber } from "./phone";

test.each([
  ["(555) 123-4567", "+15551234567"],
  [" 555.123.4567 ", "+15551234567"],
  ["1 (555) 123-4567", "+15551234567"],
  ["15551234567", "+15551234567"],
  ["+44 7700 900123", "+447700900123"],
  ["+1-555-123-4567", "+15551234567"],
  // Without "+" and not eleven digits starting with 1: read as North American.
  ["447700900123", "+1447700900123"],
  ["5551234", "+15551234"],
  ["555-CALL-NOW 1234", "+15551234"],
  // 7 to 15 digits after "+".
  ["+1234567", "+1234567"],
  ["+123456789012345", "+123456789012345"],
  ["+123456", null],
  ["+1234567890123456", null],
  ["+44 7700 TEXT", null],
  ["+0 7700 900123", null],
  ["", null],
  ["   ", null],
  ["12", null],
])("%j becomes %j", (typed, number) => expect(normalizePhoneNumber(typed)).toBe(number));
