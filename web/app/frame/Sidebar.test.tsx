// The sidebar's personal navigation: every page of the frame is one click away.
import { afterEach, expect, test } from "vitest";
import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { renderRoute } from "../../testing/render-route";
import { PersonalNav } from "./Sidebar";
import { NAV_ITEMS } from "./titles";

afterEach(cleanup);

test("the Admin group links Settings and, beside it, Apps & Skills", () => {
  const { at } = renderRoute(<PersonalNav items={NAV_ITEMS} unread={0} />, "/");
  const nav = screen.getByRole("navigation", { name: "Main" });
  const links = within(nav)
    .getAllByRole("link")
    .map((a) => [a.textContent, a.getAttribute("href")]);
  expect(links.slice(-2)).toEqual([
    ["Settings", "/settings"],
    ["Apps & Skills", "/extend"],
  ]);
  fireEvent.click(within(nav).getByRole("link", { name: "Apps & Skills" }));
  expect(at()).toBe("/extend");
});
