import { afterEach, expect, test, vi } from "vitest";
import { prefersReducedMotion } from "./motion";

const original = window.matchMedia;
afterEach(() => {
  window.matchMedia = original;
});

test.each([
  [true, true],
  [false, false],
])("the reduced-motion query matching %s gives %s", (matches, expected) => {
  window.matchMedia = vi.fn((query: string) => ({ matches: matches && query === "(prefers-reduced-motion: reduce)" }) as MediaQueryList);
  expect(prefersReducedMotion()).toBe(expected);
});

test("without media queries motion is not reduced", () => {
  window.matchMedia = undefined as unknown as typeof window.matchMedia;
  expect(prefersReducedMotion()).toBe(false);
});
