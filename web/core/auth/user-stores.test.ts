// @vitest-environment node
import { expect, test, vi } from "vitest";
import { clearUserStores, joinUserStores, userStoreNames } from "./user-stores";

test("every joined store is cleared in order, and one failure doesn't stop the rest", () => {
  const seen: string[] = [];
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  joinUserStores("a", () => seen.push("a"));
  joinUserStores("b", () => {
    throw new Error("broken");
  });
  joinUserStores("c", () => seen.push("c"));
  joinUserStores("a", () => seen.push("a2"));
  clearUserStores();
  expect(seen).toEqual(["a2", "c"]);
  expect(userStoreNames()).toEqual(["a", "b", "c"]);
});
