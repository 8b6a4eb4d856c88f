import '@materializecss/materialize/dist/css/materialize.css';
import './styles/index.css';
import { bootInstallerPage } from './boot';

void bootInstallerPage();
