// Last line of defence: a render error anywhere replaces the window with a way back.

import { Component, type ErrorInfo, type ReactNode } from 'react';
import { RefreshCw, TriangleAlert } from 'lucide-react';

import './ErrorBoundary.css';

interface ErrorBoundaryProps {
  children?: ReactNode;
  /** What "Reload Quorvel" does; the page reload unless a test swaps it. */
  onReload?: () => void;
}

interface ErrorBoundaryState {
  error: unknown;
  failed: boolean;
  componentStack: string;
}

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  override state: ErrorBoundaryState = { error: null, failed: false, componentStack: '' };

  static getDerivedStateFromError(error: unknown): Partial<ErrorBoundaryState> {
    return { error, failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    const componentStack = info.componentStack ?? '';
    console.error('[quorvel] uncaught render error:', error, componentStack);
    this.setState({ componentStack });
  }

  private readonly reload = (): void => {
    if (this.props.onReload) this.props.onReload();
    else window.location.reload();
  };

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="error-boundary" role="alertdialog" aria-modal="true" aria-labelledby="error-boundary-title">
        <div className="error-boundary__card">
          <div className="error-boundary__icon" aria-hidden="true">
            <TriangleAlert size={22} />
          </div>
          <h1 id="error-boundary-title" className="error-boundary__title">
            Something went wrong rendering this screen.
          </h1>
          <p className="error-boundary__text">
            Your data is safe on disk — reloading will bring you back to the dashboard with everything intact. If
            this keeps happening, please share the error from the dev console.
          </p>
          <pre className="error-boundary__message">{errorMessage(this.state.error)}</pre>
          {this.state.componentStack && (
            <details className="error-boundary__stack">
              <summary>Show where this happened</summary>
              <pre>{this.state.componentStack.trim()}</pre>
            </details>
          )}
          <button type="button" className="btn btn-primary error-boundary__reload" onClick={this.reload}>
            <RefreshCw size={14} aria-hidden="true" />
            Reload Quorvel
          </button>
        </div>
      </div>
    );
  }
}
