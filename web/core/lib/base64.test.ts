// @vitest-environment node
import { expect, test } from "vitest";
import { bytesToBase64 } from "./base64";

const bytes = (text: string) => new TextEncoder().encode(text);

test.each([
  ["", ""],
  ["f", "Zg=="],
  ["fo", "Zm8="],
  ["foo", "Zm9v"],
  ["foob", "Zm9vYg=="],
  ["fooba", "Zm9vYmE="],
  ["foobar", "Zm9vYmFy"],
])("%j → %j", (input, expected) => {
  expect(bytesToBase64(bytes(input))).toBe(expected);
});

test("every byte value, as the platform's own encoder writes it", () => {
  const all = Uint8Array.from({ length: 256 * 3 + 2 }, (_, i) => (i * 7) & 255);
  expect(bytesToBase64(all)).toBe(Buffer.from(all).toString("base64"));
});
