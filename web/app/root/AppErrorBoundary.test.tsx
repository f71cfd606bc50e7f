import { afterEach, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";

const reportError = vi.fn();
vi.mock("../../core/crash/reporting", () => ({ reportError: (...args: unknown[]) => reportError(...args) }));
const { AppErrorBoundary } = await import("./AppErrorBoundary");

afterEach(cleanup);

test("a crash shows the fallback with the message, reports once, and Try again renders the tree again", () => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  let broken = true;
  function Page() {
    if (broken) throw new Error("page exploded");
    return <p>page is fine</p>;
  }
  render(
    <AppErrorBoundary>
      <Page />
    </AppErrorBoundary>,
  );
  expect(screen.getByText("Something broke")).toBeTruthy();
  expect(screen.getByText("page exploded")).toBeTruthy();
  expect(reportError).toHaveBeenCalledTimes(1);
  const [source, error, metadata] = reportError.mock.calls[0]!;
  expect(source).toBe("renderer.error_boundary");
  expect((error as Error).message).toBe("page exploded");
  expect((metadata as { component_stack: string }).component_stack.split("\n").length).toBeLessThanOrEqual(8);

  broken = false;
  fireEvent.click(screen.getByRole("button", { name: "Try again" }));
  expect(screen.getByText("page is fine")).toBeTruthy();
});
