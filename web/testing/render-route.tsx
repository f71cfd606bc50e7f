// Renders one page at an address in a memory router; any other address shows
// a probe, so a test reads where the page sent the user.
import type { ReactElement } from "react";
import { render } from "@testing-library/react";
import { createMemoryRouter, RouterProvider, useLocation } from "react-router";

function Elsewhere() {
  const location = useLocation();
  return <div data-testid="elsewhere">{location.pathname + location.search}</div>;
}

export function renderRoute(page: ReactElement, at: string, pattern = at.split("?")[0]!) {
  const router = createMemoryRouter(
    [
      { path: pattern, element: page },
      { path: "*", element: <Elsewhere /> },
    ],
    { initialEntries: [at] },
  );
  render(<RouterProvider router={router} />);
  return {
    router,
    /** The address the router is at now. */
    at: () => router.state.location.pathname + router.state.location.search,
  };
}
