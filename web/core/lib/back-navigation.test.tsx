import { afterEach, expect, test } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createBrowserRouter, Link, RouterProvider } from "react-router";
import { useBackNavigation } from "./back-navigation";

function Page({ name }: { name: string }) {
  const back = useBackNavigation("/meetings");
  return (
    <div>
      <span data-testid="page">{name}</span>
      <Link to="/meetings/2">next</Link>
      <button onClick={back}>back</button>
    </div>
  );
}

function open(path: string) {
  window.history.replaceState(null, "", path);
  const router = createBrowserRouter([
    { path: "/meetings", element: <Page name="list" /> },
    { path: "/meetings/:id", element: <Page name="meeting" /> },
  ]);
  render(<RouterProvider router={router} />);
  return router;
}

afterEach(cleanup);

test("the first page of a window goes to the fallback in place of itself", async () => {
  const before = window.history.length;
  const router = open("/meetings/1");
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "back" })));
  expect(router.state.location.pathname).toBe("/meetings");
  expect(window.history.length).toBe(before);
  expect(router.state.historyAction).toBe("REPLACE");
});

test("with an earlier entry of the app it goes one entry back", async () => {
  const router = open("/meetings/1");
  await act(async () => fireEvent.click(screen.getByRole("link", { name: "next" })));
  expect(router.state.location.pathname).toBe("/meetings/2");
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "back" }));
    await new Promise((r) => setTimeout(r, 50));
  });
  expect(router.state.location.pathname).toBe("/meetings/1");
  expect(router.state.historyAction).toBe("POP");
});
