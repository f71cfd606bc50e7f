import { afterEach, expect, test } from "vitest";
import { useRef, useState } from "react";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Link, MemoryRouter, Route, Routes } from "react-router";
import { useItemPageArrival } from "./page-arrival";

afterEach(cleanup);

/** A meeting's page whose heading shows once its row has "loaded" (a press of Load). */
function ItemPage() {
  const [loaded, setLoaded] = useState(false);
  const heading = useRef<HTMLHeadingElement>(null);
  useItemPageArrival(loaded ? "Weekly sync" : null, heading, loaded);
  if (!loaded)
    return (
      <button type="button" onClick={() => setLoaded(true)}>
        Load
      </button>
    );
  return (
    <h1 ref={heading} tabIndex={-1}>
      Weekly sync
    </h1>
  );
}

function App({ at }: { at: string }) {
  return (
    <MemoryRouter initialEntries={[at]}>
      <Routes>
        <Route path="/meetings" element={<Link to="/meeting/1">Open</Link>} />
        <Route path="/meeting/:id" element={<ItemPage />} />
      </Routes>
    </MemoryRouter>
  );
}

test("a move to an item's page titles the window by the item and focuses its heading once it is shown", () => {
  document.title = "Meetings — Pendro";
  render(<App at="/meetings" />);
  const open = screen.getByRole("link", { name: "Open" });
  open.focus();
  fireEvent.click(open);
  // Still loading: the title and focus wait for the item.
  expect(document.title).toBe("Meetings — Pendro");
  fireEvent.click(screen.getByRole("button", { name: "Load" }));
  expect(document.title).toBe("Weekly sync — Pendro");
  expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Weekly sync" }));
});

test("an item's page that the app opened on is titled but leaves focus alone", () => {
  render(<App at="/meeting/1" />);
  fireEvent.click(screen.getByRole("button", { name: "Load" }));
  expect(document.title).toBe("Weekly sync — Pendro");
  expect(document.activeElement).not.toBe(screen.getByRole("heading", { name: "Weekly sync" }));
});
