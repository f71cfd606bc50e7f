// @vitest-environment node
import { expect, test, vi } from "vitest";
import {
  allowUserLoads,
  clearUserStores,
  followUserChange,
  gateUserLoads,
  joinUserStores,
  loadForNewUser,
  resetForUserChange,
  userStoreNames,
} from "./user-stores";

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

test("the gate forgets a user who signed out: the same user's password-only sign-in loads nothing until let in again", () => {
  const seen: string[] = [];
  followUserChange("probe", { reset: () => seen.push("reset"), load: () => seen.push("load") });
  gateUserLoads();
  const signIn = (id: string) => {
    resetForUserChange();
    loadForNewUser(id);
  };

  signIn("ann");
  expect(seen).toEqual(["reset"]);
  allowUserLoads("ann"); // the factor passed
  expect(seen).toEqual(["reset", "load"]);

  resetForUserChange(); // signed out
  allowUserLoads(null);
  signIn("ann"); // the password alone
  expect(seen).toEqual(["reset", "load", "reset", "reset"]);
  allowUserLoads("ann");
  expect(seen).toEqual(["reset", "load", "reset", "reset", "load"]);
});
