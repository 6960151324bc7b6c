import { render } from "preact";
import { AppShell } from "./components/AppShell";
import { ErrorBoundary } from "./components/ErrorBoundary";
import "./styles.css";

render(
  <ErrorBoundary>
    <AppShell />
  </ErrorBoundary>,
  document.getElementById("root")!,
);
