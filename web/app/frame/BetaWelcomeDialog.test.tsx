import { afterEach, expect, test, vi } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { BetaWelcomeDialog } from "./BetaWelcomeDialog";

afterEach(cleanup);

test("the welcome dialog's first focus is Start exploring", async () => {
  render(<BetaWelcomeDialog open onDismiss={vi.fn()} />);
  await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("button", { name: "Start exploring" })));
});
