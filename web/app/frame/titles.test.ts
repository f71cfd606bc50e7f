import { describe, expect, test } from "vitest";
import { documentTitle, isBetaWelcomeSeen, markBetaWelcomeSeen, pageTitle } from "./titles";

describe("page titles", () => {
  test.each([
    ["/", "Ada Lovelace", { title: "Good afternoon, Ada", subtitle: "Here's what today looks like." }],
    ["/", null, { title: "Good afternoon", subtitle: "Here's what today looks like." }],
    ["/", "   ", { title: "Good afternoon", subtitle: "Here's what today looks like." }],
    ["/relationships", null, { title: "Relationships", subtitle: "People and accounts, auto-built from your meetings, documents, and email" }],
    ["/insights", "Ada", { title: "Pendro" }],
    ["/workspace/people", "Ada", { title: "Pendro" }],
    ["/meetings/", "Ada", { title: "Pendro" }],
  ])("%s for %j", (path, name, expected) => expect(pageTitle(path, name)).toEqual(expected));
});

describe("window titles", () => {
  test.each([
    ["/calendar", "Calendar — Pendro"],
    ["/profile-context/review", "Your context — Pendro"],
    ["/", "Dashboard — Pendro"],
    ["/insights", "Insights — Pendro"],
    ["/shared", "Shared with me — Pendro"],
    ["/workspace/people", "People — Pendro"],
    ["/meetings/m-1", "Pendro"],
  ])("%s is %s", (path, expected) => expect(documentTitle(path, "Ada Lovelace")).toBe(expected));
});

test("the beta welcome is remembered per user", () => {
  localStorage.clear();
  expect(isBetaWelcomeSeen("u1")).toBe(false);
  markBetaWelcomeSeen("u1");
  expect(isBetaWelcomeSeen("u1")).toBe(true);
  expect(isBetaWelcomeSeen("u2")).toBe(false);
  expect(Number.isNaN(Date.parse(localStorage.getItem("pendro.beta_welcome.seen.u1") ?? ""))).toBe(false);
  markBetaWelcomeSeen(null);
  expect(localStorage.getItem("pendro.beta_welcome.seen.anon")).not.toBeNull();
});
