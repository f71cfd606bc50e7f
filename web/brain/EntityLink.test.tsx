import { afterEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from "react-router";
import { ENTITY_KIND_ICONS, EntityLink, meetingPath } from "./EntityLink";
import { useBrainVersionStore } from "./version-store";

afterEach(cleanup);

function Where() {
  const location = useLocation();
  return <div data-testid="where">{location.pathname}</div>;
}

function Row({ children }: { children: React.ReactNode }) {
  const navigate = useNavigate();
  return (
    <div role="row" onClick={() => navigate("/row-target")}>
      {children}
    </div>
  );
}

function show(node: React.ReactNode) {
  render(
    <MemoryRouter initialEntries={["/start"]}>
      <Routes>
        <Route
          path="*"
          element={
            <>
              <Row>{node}</Row>
              <Where />
            </>
          }
        />
      </Routes>
    </MemoryRouter>,
  );
}

describe("EntityLink", () => {
  test("without an id: the name as plain text", () => {
    show(<EntityLink name="Jane Doe" />);
    expect(screen.getByText("Jane Doe").tagName).toBe("SPAN");
    expect(screen.queryByRole("button")).toBeNull();
  });

  test('with an id: "Open {name}", or the given tooltip', () => {
    show(
      <>
        <EntityLink id="e1" name="Jane Doe" />
        <EntityLink id="e2" name="Acme" title="Acme's page" />
      </>,
    );
    expect(screen.getByRole("button", { name: "Jane Doe" }).title).toBe("Open Jane Doe");
    expect(screen.getByRole("button", { name: "Acme" }).title).toBe("Acme's page");
  });

  test("inside a clickable row a press opens only the entity, its id one encoded segment", () => {
    show(<EntityLink id="a/b?c#d" name="Odd" />);
    fireEvent.click(screen.getByRole("button", { name: "Odd" }));
    expect(screen.getByTestId("where").textContent).toBe("/entity/a%2Fb%3Fc%23d");
    fireEvent.click(screen.getByRole("row"));
    expect(screen.getByTestId("where").textContent).toBe("/row-target");
  });
});

test("meeting paths from brain ids are one segment too", () => {
  expect(meetingPath("../settings?x#y")).toBe("/meeting/..%2Fsettings%3Fx%23y");
});

test("topic and commitment share an icon; an unknown kind has none", () => {
  expect(ENTITY_KIND_ICONS.topic).toBe(ENTITY_KIND_ICONS.commitment);
  expect(ENTITY_KIND_ICONS.person).not.toBe(ENTITY_KIND_ICONS.company);
  expect(ENTITY_KIND_ICONS.widget).toBeUndefined();
});

test("the brain version counts up from 0", () => {
  const { version, bump } = useBrainVersionStore.getState();
  bump();
  bump();
  expect(useBrainVersionStore.getState().version).toBe(version + 2);
});
