import { Component, type ComponentChildren } from "preact";

interface State {
  error: Error | null;
}

export class ErrorBoundary extends Component<
  { children: ComponentChildren },
  State
> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div class="render-error">
        <h2>页面渲染出错</h2>
        <p>{error.message}</p>
        <button onClick={() => this.setState({ error: null })}>重试</button>
      </div>
    );
  }
}
