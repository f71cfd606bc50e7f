import { describe, expect, test } from "vitest";
import { documentTitle, isBetaWelcomeSeen, markBetaWelcomeSeen, pageTitle } from "./titles";

const at = (hour: number, minute = 0) => new Date(2026, 4, 2, hour, minute);

describe("page titles", () => {
  test.each([
    [at(0), "Ada Lovelace", "Good morning, Ada"],
    [at(7), "Ada Lovelace", "Good morning, Ada"],
    [at(11, 59), null, "Good morning"],
    [at(12), "Ada", "Good afternoon, Ada"],
    [at(17, 59), "   ", "Good afternoon"],
    [at(18), "Ada Lovelace", "Good evening, Ada"],
    [at(23, 59), null, "Good evening"],
  ])("the dashboard at %s greets %j with %j", (now, name, title) =>
    expect(pageTitle("/", name, now)).toEqual({ title, subtitle: "Here's what today looks like." }),
  );

  test.each([
    ["/relationships", null, { title: "Relationships", subtitle: "People and accounts, auto-built from your meetings, documents, and email" }],
    ["/insights", "Ada", { title: "Insights" }],
    ["/knowledge", "Ada", { title: "Knowledge" }],
    ["/shared", "Ada", { title: "Shared with me" }],
    ["/workspace/settings", "Ada", { title: "Settings" }],
    ["/workspace/people", "Ada", { title: "People" }],
    ["/entity/e1", "Ada", { title: "Relationships" }],
    ["/documents/d1", "Ada", { title: "Documents" }],
    ["/documents/d1/more", "Ada", { title: "Pendro" }],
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
    ["/settings", "Settings — Pendro"],
    ["/workspace/settings", "Team settings — Pendro"],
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
