// The kit gallery of the e2e build: dark theme, Inter, toasts on screen.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { expect, test } from "vitest";
import { ARTIFACTS, startBrowserBed } from "../support/browser";

const bed = await startBrowserBed();

test("the kit renders in the dark theme with Inter, and a screenshot is kept", async () => {
  const context = await bed.newContext();
  const page = await bed.openBrowserPage(context, "/kit");
  await page.getByTestId("kit-gallery").waitFor();
  const look = await page.evaluate(async () => {
    await document.fonts.ready;
    const body = getComputedStyle(document.body);
    const primary = document.querySelector("button");
    return {
      dark: document.documentElement.classList.contains("dark"),
      font: body.fontFamily,
      inter: document.fonts.check("16px Inter"),
      interLoaded: [...document.fonts].some((f) => f.family.replace(/"/g, "") === "Inter" && f.status === "loaded"),
      background: body.backgroundColor,
      color: body.color,
      primary: primary ? getComputedStyle(primary).backgroundColor : "",
    };
  });
  expect(look).toMatchObject({
    dark: true,
    inter: true,
    interLoaded: true,
    background: "rgb(10, 10, 11)",
    color: "rgb(244, 239, 227)",
    primary: "rgb(61, 208, 122)",
  });
  expect(look.font.startsWith("Inter")).toBe(true);
  mkdirSync(ARTIFACTS, { recursive: true });
  const shot = await page.screenshot({ path: join(ARTIFACTS, "kit.png") });
  expect(shot.length).toBeGreaterThan(10_000);

  await page.getByRole("button", { name: "Error" }).click();
  await page.getByRole("button", { name: "Success" }).click();
  const toasts = page.getByRole("status");
  await expect.poll(() => toasts.allTextContents()).toEqual(["Couldn't send feedbackNetwork unreachable.", "Meeting savedSummary on its way."]);
  // Measure where the toasts rest, not where their entrance animation is.
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
  const [first, second] = [await toasts.nth(0).boundingBox(), await toasts.nth(1).boundingBox()];
  expect(second!.y).toBeGreaterThan(first!.y);
  expect(1280 - (second!.x + second!.width)).toBeCloseTo(24, 0);

  await page.screenshot({ path: join(ARTIFACTS, "kit-toasts.png") });
});

test("a right-hand dialog opens as a full-height sheet", async () => {
  const context = await bed.newContext();
  const page = await bed.openBrowserPage(context, "/kit");
  await page.getByRole("button", { name: "Open sheet" }).click();
  const box = await page.getByRole("dialog").boundingBox();
  await expect.poll(async () => (await page.getByRole("dialog").boundingBox())?.x).toBeCloseTo(1280 - 448, 0);
  expect(box?.height).toBe(800);
  await page.keyboard.press("Escape");
  await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
});
