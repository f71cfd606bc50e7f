import { afterEach, expect, test } from "vitest";
import { useRef } from "react";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Link, MemoryRouter, useLocation, useNavigate } from "react-router";
import { CONTENT_ID, SkipToContent, usePageArrival } from "./PageArrival";
import { documentTitle } from "./titles";

afterEach(cleanup);

function Frame() {
  const { pathname } = useLocation();
  const heading = useRef<HTMLHeadingElement>(null);
  usePageArrival(pathname, documentTitle(pathname, null), heading);
  return (
    <>
      <SkipToContent />
      <Link to="/tasks">Tasks</Link>
      <Link to="/calendar">Calendar</Link>
      <h1 ref={heading} tabIndex={-1}>
        {pathname}
      </h1>
      <main id={CONTENT_ID} tabIndex={-1}>
        <button type="button">In the page</button>
      </main>
    </>
  );
}

test("the window's title follows the page, and a move to another page puts focus on its heading", () => {
  render(
    <MemoryRouter initialEntries={["/calendar"]}>
      <Frame />
    </MemoryRouter>,
  );
  expect(document.title).toBe("Calendar — Pendro");
  // The first page shown leaves focus alone.
  expect(document.activeElement).toBe(document.body);

  const link = screen.getByRole("link", { name: "Tasks" });
  link.focus();
  fireEvent.click(link);
  expect(document.title).toBe("Tasks — Pendro");
  expect(document.activeElement).toBe(screen.getByRole("heading", { level: 1 }));
  expect(document.activeElement?.textContent).toBe("/tasks");
});

function LateMove() {
  const navigate = useNavigate();
  return (
    <button type="button" onClick={() => navigate("/dashboard")}>
      Move
    </button>
  );
}

test("a move to another page behind an open modal dialog leaves focus in the dialog", () => {
  render(
    <MemoryRouter initialEntries={["/"]}>
      <Frame />
      <LateMove />
      <div role="dialog" aria-modal="true" aria-label="Pendro guided tour">
        <button type="button">Next</button>
      </div>
    </MemoryRouter>,
  );
  const next = screen.getByRole("button", { name: "Next" });
  next.focus();
  // A redirect that lands after the dialog took focus.
  fireEvent.click(screen.getByRole("button", { name: "Move" }));
  expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("/dashboard");
  expect(document.activeElement).toBe(next);
});

test("Skip to content comes first and moves focus into the page", () => {
  const { container } = render(
    <MemoryRouter initialEntries={["/tasks"]}>
      <Frame />
    </MemoryRouter>,
  );
  const skip = screen.getByRole("link", { name: "Skip to content" });
  expect(container.querySelector("a, button")).toBe(skip);
  fireEvent.click(skip);
  expect(document.activeElement).toBe(document.getElementById(CONTENT_ID));
});
