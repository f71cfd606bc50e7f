// @vitest-environment node
import { describe, expect, test } from "vitest";
import { mainTourSteps, meetingTourSteps, paletteShortcut, tourSteps } from "./steps";

describe("tour steps", () => {
  test("the main tour's seventeen steps and their targets", () => {
    expect(mainTourSteps({ isBeta: false }).map((s) => [s.id, s.target ?? null, s.placement ?? null])).toEqual([
      ["welcome", null, null],
      ["record", "topbar-record", "bottom"],
      ["dashboard", "nav-dashboard", "right"],
      ["insights", "nav-insights", "right"],
      ["knowledge", "nav-knowledge", "right"],
      ["tasks", "nav-tasks", "right"],
      ["meetings", "nav-meetings", "right"],
      ["relationships", "nav-relationships", "right"],
      ["documents", "nav-documents", "right"],
      ["calendar", "nav-calendar", "right"],
      ["shared", "nav-shared", "right"],
      ["ask", "topbar-ask", "bottom"],
      ["search", "topbar-search", "bottom"],
      ["notifications", "topbar-notifications", "bottom"],
      ["organization", "lens-toggle", "right"],
      ["settings", "nav-settings", "right"],
      ["finish", null, null],
    ]);
  });

  test("the meeting tour's eight steps, the same for everyone", () => {
    expect(meetingTourSteps.map((s) => [s.id, s.target ?? null, s.placement ?? null])).toEqual([
      ["mc-welcome", null, null],
      ["capture-status", "meeting-capture-status", "bottom"],
      ["notes", "meeting-notes", "right"],
      ["assistant", "meeting-assistant", "left"],
      ["ask-live", "meeting-ask", "left"],
      ["docs", "meeting-docs", "right"],
      ["end", "meeting-end", "top"],
      ["mc-finish", null, null],
    ]);
    expect(tourSteps("meeting", { isBeta: true })).toBe(meetingTourSteps);
    expect(tourSteps("meeting", { isBeta: false })).toBe(meetingTourSteps);
  });

  test("beta users get other bodies for welcome, organization and finish only", () => {
    const plain = tourSteps("main", { isBeta: false });
    const beta = tourSteps("main", { isBeta: true });
    const changed = plain.filter((step, i) => step.body !== beta[i]!.body).map((s) => s.id);
    expect(changed).toEqual(["welcome", "organization", "finish"]);
    expect(plain.map((s) => s.title)).toEqual(beta.map((s) => s.title));

    const body = (steps: typeof plain, id: string) => steps.find((s) => s.id === id)!.body;
    expect(body(beta, "welcome")).toContain("team workspaces included");
    expect(body(plain, "welcome")).not.toContain("beta");
    expect(body(beta, "organization")).toContain("open to you as a beta user");
    expect(body(plain, "organization")).toContain("Business plan and above");
    expect(body(beta, "finish")).toContain("feedback button on every screen");
    expect(body(plain, "finish")).toContain("Settings → Profile");
    expect(body(beta, "finish")).not.toContain("Settings → Profile");
  });

  test("any other tour id gives the main tour", () => {
    expect(tourSteps("elsewhere", { isBeta: false })).toEqual(mainTourSteps({ isBeta: false }));
  });

  test.each([
    ["macos", "⌘K"],
    ["linux", "Ctrl+K"],
    ["windows", "Ctrl+K"],
    [null, "Ctrl+K"],
  ])("the search step on %s names the palette's key as %s, and only that", (platform, key) => {
    expect(paletteShortcut(platform)).toBe(key);
    const body = mainTourSteps({ isBeta: false, platform }).find((s) => s.id === "search")!.body;
    expect(body).toBe(`Find any meeting, task, or person fast. Press ${key} anywhere to open the command palette.`);
  });
});
